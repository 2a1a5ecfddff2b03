// The combining passes, written once over a vector type and included once per instruction set
// by FftPasses.cpp, inside a namespace that defines `Simd` (no include guard on purpose).
//
// Simd works on `width` consecutive indices j at once, with real and imaginary parts in separate
// registers; every lane does exactly the scalar operations of the formulas, so every width gives
// the same bits. The first block of a pass holds j = 0 (no product) and the block that starts at
// N/8 in a large pass holds the √½ index; both compute the general form in every lane and then
// take lane 0 from the special form. For those two blocks Simd loads only the width - 1 entries
// that exist and puts a placeholder in lane 0.

/** Which form lane 0 of a block takes. */
enum class FirstLane { general, noProduct, eighth };

/** The forward step for the `width` indices whose values start at float offset f of each quarter,
    with their twiddles (c, s).
*/
template <FirstLane firstLane>
inline void forwardBlock (float* q0, float* q1, float* q2, float* q3, std::uint32_t f,
                          typename Simd::V c, typename Simd::V s, typename Simd::V h) noexcept
{
    using V = typename Simd::V;

    V ar, ai, br, bi, cr, ci, dr, di;
    Simd::loadComplex (q0 + f, ar, ai);
    Simd::loadComplex (q1 + f, br, bi);
    Simd::loadComplex (q2 + f, cr, ci);
    Simd::loadComplex (q3 + f, dr, di);

    Simd::storeComplex (q0 + f, Simd::add (ar, cr), Simd::add (ai, ci));
    Simd::storeComplex (q1 + f, Simd::add (br, dr), Simd::add (bi, di));

    // U = D + iE, V = D - iE with D = a - c, E = b - d
    const V difr = Simd::sub (ar, cr), difi = Simd::sub (ai, ci);
    const V er = Simd::sub (br, dr), ei = Simd::sub (bi, di);
    const V ur = Simd::sub (difr, ei), ui = Simd::add (difi, er);
    const V vr = Simd::add (difr, ei), vi = Simd::sub (difi, er);

    // U·(c + is) and V·(c - is)
    V o2r = Simd::sub (Simd::mul (ur, c), Simd::mul (ui, s));
    V o2i = Simd::add (Simd::mul (ui, c), Simd::mul (ur, s));
    V o3r = Simd::add (Simd::mul (vr, c), Simd::mul (vi, s));
    V o3i = Simd::sub (Simd::mul (vi, c), Simd::mul (vr, s));

    if constexpr (firstLane == FirstLane::noProduct)
    {
        o2r = Simd::withFirstLaneOf (o2r, ur);
        o2i = Simd::withFirstLaneOf (o2i, ui);
        o3r = Simd::withFirstLaneOf (o3r, vr);
        o3i = Simd::withFirstLaneOf (o3i, vi);
    }
    else if constexpr (firstLane == FirstLane::eighth)
    {
        o2r = Simd::withFirstLaneOf (o2r, Simd::mul (h, Simd::sub (ur, ui)));
        o2i = Simd::withFirstLaneOf (o2i, Simd::mul (h, Simd::add (ur, ui)));
        o3r = Simd::withFirstLaneOf (o3r, Simd::mul (h, Simd::add (vr, vi)));
        o3i = Simd::withFirstLaneOf (o3i, Simd::mul (h, Simd::sub (vi, vr)));
    }

    Simd::storeComplex (q2 + f, o2r, o2i);
    Simd::storeComplex (q3 + f, o3r, o3i);
}

/** The inverse step for the `width` indices at float offset f of each quarter. */
template <FirstLane firstLane>
inline void inverseBlock (float* q0, float* q1, float* q2, float* q3, std::uint32_t f,
                          typename Simd::V c, typename Simd::V s, typename Simd::V h) noexcept
{
    using V = typename Simd::V;

    V p, q, pp, qq;
    Simd::loadComplex (q2 + f, p, q);
    Simd::loadComplex (q3 + f, pp, qq);

    // U = A·(c - is), V = B·(c + is)
    V ur = Simd::add (Simd::mul (p, c), Simd::mul (q, s));
    V ui = Simd::sub (Simd::mul (q, c), Simd::mul (p, s));
    V vr = Simd::sub (Simd::mul (pp, c), Simd::mul (qq, s));
    V vi = Simd::add (Simd::mul (qq, c), Simd::mul (pp, s));

    if constexpr (firstLane == FirstLane::noProduct)
    {
        ur = Simd::withFirstLaneOf (ur, p);
        ui = Simd::withFirstLaneOf (ui, q);
        vr = Simd::withFirstLaneOf (vr, pp);
        vi = Simd::withFirstLaneOf (vi, qq);
    }

    // P = U + V, T = -i·(U - V)
    V sumr = Simd::add (ur, vr), sumi = Simd::add (ui, vi);
    V tr = Simd::sub (ui, vi), ti = Simd::sub (vr, ur);

    if constexpr (firstLane == FirstLane::eighth)
    {
        const V pq = Simd::add (p, q), qp = Simd::sub (q, p);
        const V ppqq = Simd::sub (pp, qq), qqpp = Simd::add (pp, qq);
        sumr = Simd::withFirstLaneOf (sumr, Simd::mul (h, Simd::add (pq, ppqq)));
        sumi = Simd::withFirstLaneOf (sumi, Simd::mul (h, Simd::add (qp, qqpp)));
        tr   = Simd::withFirstLaneOf (tr,   Simd::mul (h, Simd::sub (qp, qqpp)));
        ti   = Simd::withFirstLaneOf (ti,   Simd::mul (h, Simd::sub (ppqq, pq)));
    }

    V s0r, s0i, s1r, s1i;
    Simd::loadComplex (q0 + f, s0r, s0i);
    Simd::loadComplex (q1 + f, s1r, s1i);

    Simd::storeComplex (q0 + f, Simd::add (s0r, sumr), Simd::add (s0i, sumi));
    Simd::storeComplex (q2 + f, Simd::sub (s0r, sumr), Simd::sub (s0i, sumi));
    Simd::storeComplex (q1 + f, Simd::add (s1r, tr), Simd::add (s1i, ti));
    Simd::storeComplex (q3 + f, Simd::sub (s1r, tr), Simd::sub (s1i, ti));
}

/** One pass over the N = 8·count values at data: the first block, the blocks that read entries
    j - 1 directly, and for a large pass the block at N/8 and the blocks that read mirrored
    entries.
*/
template <bool large, bool forward>
void passBody (float* data, const float* table, std::uint32_t count) noexcept
{
    using V = typename Simd::V;
    constexpr std::uint32_t width = Simd::width;

    const std::uint32_t quarter = 2 * count;
    float* q0 = data;
    float* q1 = data + 2 * quarter;
    float* q2 = data + 4 * quarter;
    float* q3 = data + 6 * quarter;
    const V h = Simd::broadcast (FftTwiddleTables::sqrtHalf());
    const std::uint32_t directEnd = large ? count : quarter;
    V c, s;

    Simd::loadFirstTwiddles (table, c, s);

    if constexpr (forward)
        forwardBlock<FirstLane::noProduct> (q0, q1, q2, q3, 0, c, s, h);
    else
        inverseBlock<FirstLane::noProduct> (q0, q1, q2, q3, 0, c, s, h);

    for (std::uint32_t j = width; j < directEnd; j += width)
    {
        Simd::loadTwiddles (table + 2 * (j - 1), c, s);

        if constexpr (forward)
            forwardBlock<FirstLane::general> (q0, q1, q2, q3, 2 * j, c, s, h);
        else
            inverseBlock<FirstLane::general> (q0, q1, q2, q3, 2 * j, c, s, h);
    }

    if constexpr (large)
    {
        Simd::loadEighthTwiddles (table + 2 * (count - width), c, s);

        if constexpr (forward)
            forwardBlock<FirstLane::eighth> (q0, q1, q2, q3, 2 * count, c, s, h);
        else
            inverseBlock<FirstLane::eighth> (q0, q1, q2, q3, 2 * count, c, s, h);

        for (std::uint32_t j = count + width; j < quarter; j += width)
        {
            Simd::loadMirroredTwiddles (table + 2 * (quarter - j - width), c, s);

            if constexpr (forward)
                forwardBlock<FirstLane::general> (q0, q1, q2, q3, 2 * j, c, s, h);
            else
                inverseBlock<FirstLane::general> (q0, q1, q2, q3, 2 * j, c, s, h);
        }
    }
}

template <bool large>
void forwardPassBody (float* data, const float* table, std::uint32_t count) noexcept
{
    passBody<large, true> (data, table, count);
}

template <bool large>
void inversePassBody (float* data, const float* table, std::uint32_t count) noexcept
{
    passBody<large, false> (data, table, count);
}
