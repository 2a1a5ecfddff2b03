#pragma once

/** How an outside request for a band's response relates to the band's parameters.

    The processor makes a band follow its frequency, gain and type parameters by itself, whatever
    sets them. The editor also asks bands for responses when its knobs and type buttons change, and
    most of those changes are the same parameter changes seen from the other side: such a request
    must not make the band start a second warm-up for values it has already been asked for.
*/
enum class BandRequestKind
{
    /** Always asks the band again, even for the values it already plays (a click on the type that
        is already in force). */
    direct,

    /** Mirrors a change of the band's parameters. The band follows its parameters by itself at
        the start of its next block, and is asked for a change only once, so such a request asks it
        for nothing: when it arrives before the parameter has changed, the change still reaches the
        band; when it arrives after, the band has already been asked. */
    followsParameters
};
