// The combining passes, written once over a vector type and included once per instruction set
// by FftPasses.cpp, inside a namespace that defines `Simd` (no include guard on purpose).
//
// Simd works on `width` consecutive indices j at once, with real and imaginary parts in separate
// registers; every lane does exactly the scalar operations of the formulas, so every width gives
// the same bits. The first block of a pass holds j = 0 (no product) and the block that starts at
// N/8 in a large pass holds the √½ index; both compute the general form in every lane and then
// take lane 0 from the special form.

template <bool large>
void forwardPassBody (float* data, const float* table, std::uint32_t count) noexcept
{
    using V = typename Simd::V;
    constexpr std::uint32_t width = Simd::width;

    const std::uint32_t quarter = 2 * count;
    float* q0 = data;
    float* q1 = data + 2 * quarter;
    float* q2 = data + 4 * quarter;
    float* q3 = data + 6 * quarter;
    const V h = Simd::broadcast (FftTwiddleTables::sqrtHalf());

    for (std::uint32_t j = 0; j < quarter; j += width)
    {
        const auto f = 2 * j;
        V c, s;
        const bool first = j == 0;
        const bool eighth = large && j == count;

        if (first)
            Simd::loadFirstTwiddles (table, c, s);
        else if (eighth)
            Simd::loadEighthTwiddles (table + 2 * (count - width), c, s);
        else if (large && j > count)
            Simd::loadMirroredTwiddles (table + 2 * (quarter - j - width), c, s);
        else
            Simd::loadTwiddles (table + 2 * (j - 1), c, s);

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

        if (first)
        {
            o2r = Simd::withFirstLaneOf (o2r, ur);
            o2i = Simd::withFirstLaneOf (o2i, ui);
            o3r = Simd::withFirstLaneOf (o3r, vr);
            o3i = Simd::withFirstLaneOf (o3i, vi);
        }
        else if (eighth)
        {
            o2r = Simd::withFirstLaneOf (o2r, Simd::mul (h, Simd::sub (ur, ui)));
            o2i = Simd::withFirstLaneOf (o2i, Simd::mul (h, Simd::add (ur, ui)));
            o3r = Simd::withFirstLaneOf (o3r, Simd::mul (h, Simd::add (vr, vi)));
            o3i = Simd::withFirstLaneOf (o3i, Simd::mul (h, Simd::sub (vi, vr)));
        }

        Simd::storeComplex (q2 + f, o2r, o2i);
        Simd::storeComplex (q3 + f, o3r, o3i);
    }
}

template <bool large>
void inversePassBody (float* data, const float* table, std::uint32_t count) noexcept
{
    using V = typename Simd::V;
    constexpr std::uint32_t width = Simd::width;

    const std::uint32_t quarter = 2 * count;
    float* q0 = data;
    float* q1 = data + 2 * quarter;
    float* q2 = data + 4 * quarter;
    float* q3 = data + 6 * quarter;
    const V h = Simd::broadcast (FftTwiddleTables::sqrtHalf());

    for (std::uint32_t j = 0; j < quarter; j += width)
    {
        const auto f = 2 * j;
        V c, s;
        const bool first = j == 0;
        const bool eighth = large && j == count;

        if (first)
            Simd::loadFirstTwiddles (table, c, s);
        else if (eighth)
            Simd::loadEighthTwiddles (table + 2 * (count - width), c, s);
        else if (large && j > count)
            Simd::loadMirroredTwiddles (table + 2 * (quarter - j - width), c, s);
        else
            Simd::loadTwiddles (table + 2 * (j - 1), c, s);

        V p, q, pp, qq;
        Simd::loadComplex (q2 + f, p, q);
        Simd::loadComplex (q3 + f, pp, qq);

        // U = A·(c - is), V = B·(c + is)
        V ur = Simd::add (Simd::mul (p, c), Simd::mul (q, s));
        V ui = Simd::sub (Simd::mul (q, c), Simd::mul (p, s));
        V vr = Simd::sub (Simd::mul (pp, c), Simd::mul (qq, s));
        V vi = Simd::add (Simd::mul (qq, c), Simd::mul (pp, s));

        if (first)
        {
            ur = Simd::withFirstLaneOf (ur, p);
            ui = Simd::withFirstLaneOf (ui, q);
            vr = Simd::withFirstLaneOf (vr, pp);
            vi = Simd::withFirstLaneOf (vi, qq);
        }

        // P = U + V, T = -i·(U - V)
        V sumr = Simd::add (ur, vr), sumi = Simd::add (ui, vi);
        V tr = Simd::sub (ui, vi), ti = Simd::sub (vr, ur);

        if (eighth)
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
}
