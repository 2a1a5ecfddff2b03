#!/usr/bin/perl
# The marker channel of a headless Ardour export (see render.sh): a mono file with one sample of
# 1.0 that a track without a plug-in plays into a third channel of the master bus, so that an
# export shows where the session's timeline landed in the file.
#
#   marker.pl make MARKER.wav RATE LENGTH AT
#       writes a 32-bit float mono WAV of LENGTH samples at RATE, silent but for 1.0 at sample AT.
#   marker.pl take EXPORT.wav OUT.wav AT
#       reads a 32-bit float export of three channels, finds the marker in its third channel and
#       prints its offset from AT in samples ("offset 0" when it is where it belongs; negative when
#       the export came out early). Only when the offset is 0 does it write channels 1 and 2,
#       unchanged to the bit, to OUT.wav. Exit status: 0 in place, 3 misplaced, 1 on any error.
#
# Perl, not sox: sox converts every sample to a 32-bit integer, which rounds small values and
# clips everything beyond full scale.
use strict;
use warnings;

sub fail { print STDERR "marker.pl: @_\n"; exit 1; }

# A WAV header for 32-bit IEEE float samples as the WAVE format defines it for data other than PCM:
# a format chunk of 18 bytes (format 3, cbSize 0) and a fact chunk with the length in frames.
sub float_wav_header {
    my ($channels, $rate, $frames) = @_;
    my $bytes = $frames * $channels * 4;
    return pack ('a4 V a4', 'RIFF', 4 + (8 + 18) + (8 + 4) + (8 + $bytes), 'WAVE')
         . pack ('a4 V v v V V v v v', 'fmt ', 18, 3, $channels, $rate, $rate * $channels * 4, $channels * 4, 32, 0)
         . pack ('a4 V V', 'fact', 4, $frames)
         . pack ('a4 V', 'data', $bytes);
}

sub write_file {
    my ($path, $data) = @_;
    open (my $fh, '>:raw', $path) or fail ("cannot write $path: $!");
    print $fh $data or fail ("cannot write $path: $!");
    close ($fh) or fail ("cannot write $path: $!");
}

# Returns (channels, rate, sample data) of a 32-bit float WAV (plain or extensible format).
sub read_float_wav {
    my ($path) = @_;
    open (my $fh, '<:raw', $path) or fail ("cannot read $path: $!");
    local $/;
    my $file = <$fh>;
    close ($fh);
    fail ("$path is not a WAV file") unless length ($file) >= 12 && substr ($file, 0, 4) eq 'RIFF' && substr ($file, 8, 4) eq 'WAVE';

    my ($channels, $rate, $data);
    my $pos = 12;
    while ($pos + 8 <= length ($file)) {
        my ($id, $size) = unpack ('a4 V', substr ($file, $pos, 8));
        my $body = substr ($file, $pos + 8, $size);
        if ($id eq 'fmt ') {
            my ($format, $bits);
            ($format, $channels, $rate, undef, undef, $bits) = unpack ('v v V V v v', $body);
            $format = unpack ('v', substr ($body, 24, 2)) if $format == 0xFFFE && $size >= 26;
            fail ("$path does not hold 32-bit float samples") unless $format == 3 && $bits == 32;
        } elsif ($id eq 'data') {
            $data = $body;
        }
        $pos += 8 + $size + ($size & 1);
    }
    fail ("$path has no format or no data") unless defined $channels && defined $data;
    return ($channels, $rate, $data);
}

my $mode = shift @ARGV // '';

if ($mode eq 'make' && @ARGV == 4) {
    my ($path, $rate, $length, $at) = @ARGV;
    fail ("the marker must lie inside the file") unless $at >= 0 && $at < $length;
    my $samples = "\0" x (4 * $length);
    substr ($samples, 4 * $at, 4) = pack ('f<', 1.0);
    write_file ($path, float_wav_header (1, $rate, $length) . $samples);
    exit 0;
}

if ($mode eq 'take' && @ARGV == 3) {
    my ($path, $out, $at) = @ARGV;
    my ($channels, $rate, $data) = read_float_wav ($path);
    fail ("$path has $channels channels, expected the two of the render and the marker") unless $channels == 3;
    my @samples = unpack ('f<*', $data);
    my $frames = int (@samples / 3);

    my ($found, $peak) = (-1, 0.0);
    for my $i (0 .. $frames - 1) {
        my $v = abs ($samples[3 * $i + 2]);
        ($found, $peak) = ($i, $v) if $v > $peak;
    }
    fail ("no marker in $path") if $peak < 0.5;
    print "offset ", $found - $at, "\n";
    exit 3 if $found != $at;

    # Channels 1 and 2 as Ardour wrote them: the bytes themselves, no conversion.
    my $stereo = '';
    $stereo .= substr ($data, 12 * $_, 8) for 0 .. $frames - 1;
    write_file ($out, float_wav_header (2, $rate, $frames) . $stereo);
    exit 0;
}

fail ("usage: marker.pl make MARKER.wav RATE LENGTH AT | take EXPORT.wav OUT.wav AT");
