/*
 * Builds WAV files in memory and encodes float samples as Ogg Vorbis. A WAV grows as raw chunk
 * bytes in body_, in call order, and build() puts the RIFF header before them, since its size
 * field needs the final length. The Vorbis path takes samples through libvorbis's analysis, block
 * and bitrate stages into an Ogg stream, and copies out each page as it comes; encodeOggVorbis
 * joins those pages into one buffer.
 */
#include "tools/writers/sound_writer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Ozra {

namespace {

void putU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

WavWriter& WavWriter::fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                          const std::vector<uint8_t>& extra)
{
    std::vector<uint8_t> f;
    // Bytes of one frame over all channels: 2 channels of 16 bits give 4, and at 44100 Hz the byte
    // rate is 176400.
    const uint16_t align = uint16_t(channels * bits / 8);
    putU16(f, tag);
    putU16(f, channels);
    putU32(f, rate);
    putU32(f, rate * align);
    putU16(f, align);
    putU16(f, bits);
    f.insert(f.end(), extra.begin(), extra.end());
    return chunk("fmt ", f);
}

WavWriter& WavWriter::chunk(const std::string& id, const std::vector<uint8_t>& data, bool pad)
{
    // The id takes exactly four bytes: a shorter one is filled with spaces, a longer one cut.
    for (int i = 0; i < 4; ++i) body_.push_back(i < int(id.size()) ? uint8_t(id[i]) : uint8_t(' '));
    // The size leaves out the pad byte: 3 bytes of data store 3 here but take up 4.
    putU32(body_, uint32_t(data.size()));
    body_.insert(body_.end(), data.begin(), data.end());
    if (pad && (data.size() & 1)) body_.push_back(0);
    return *this;
}

std::vector<uint8_t> WavWriter::build() const
{
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    // The 4 is the "WAVE" tag; "RIFF" and this field are not counted.
    putU32(out, uint32_t(body_.size() + 4));
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

std::vector<uint8_t> pcm16Bytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    out.reserve(samples.size() * 2);
    for (int16_t s : samples) putU16(out, uint16_t(s));
    return out;
}

std::vector<uint8_t> wavPcm16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples)
{
    return WavWriter().fmt(1, channels, rate, 16).data(pcm16Bytes(samples)).build();
}

std::vector<float> sineWave(int channels, int rate, int frames, float hz)
{
    std::vector<float> out(std::size_t(channels) * frames);
    for (int i = 0; i < frames; ++i) {
        // The phase comes from the frame number in double, so rounding does not build up over a
        // long tone.
        const float v = 0.5f * float(std::sin(2.0 * std::numbers::pi * hz * i / rate));
        for (int c = 0; c < channels; ++c) out[std::size_t(i) * channels + c] = v;
    }
    return out;
}

std::vector<OggPageBytes> encodeOggVorbisPages(int channels, int rate, const std::vector<float>& interleaved,
                                               float quality, int serial)
{
    std::vector<OggPageBytes> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Refused settings give an empty list; only vi is set up by now, so it alone is cleared.
    if (channels < 1 || rate <= 0 || vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_page og;
    ogg_packet op;
    auto putPage = [&](bool header) {
        OggPageBytes page;
        // og points into the stream's own storage, which later calls reuse, so the bytes are
        // copied.
        page.bytes.assign(og.header, og.header + og.header_len);
        page.bytes.insert(page.bytes.end(), og.body, og.body + og.body_len);
        const int64_t granule = ogg_page_granulepos(&og);
        // Header pages have granule 0 and a page where no packet ends has -1; both repeat the
        // previous page's time. Granule 24000 at 48000 Hz is 0.5 s.
        page.time = granule > 0 ? double(granule) / rate : (out.empty() ? 0.0 : out.back().time);
        page.header = header;
        out.push_back(std::move(page));
    };
    // The identification header alone on the first page, as a multiplexed file needs it.
    ogg_packet header, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    ogg_stream_packetin(&os, &header);
    while (ogg_stream_flush(&os, &og) != 0) putPage(true);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    while (ogg_stream_flush(&os, &og) != 0) putPage(true);

    // Whole frames only: 5 samples of 2 channels make 2 frames, and the last sample is dropped.
    const long frames = long(interleaved.size() / std::size_t(channels));
    long done = 0;
    bool eos = false;
    while (!eos) {
        // 2500 frames go in as 1024, 1024 and 452; the next pass gets 0 and ends the input.
        const long n = std::min<long>(1024, frames - done);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) buffer[c][i] = interleaved[std::size_t(done + i) * channels + c];
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        } else {
            // Writing zero samples tells the encoder that the input is over, so it lets go of its
            // last blocks and marks the final packet.
            vorbis_analysis_wrote(&vd, 0);
        }
        // One write may release no block or several, so they are drained before more samples go
        // in.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (!eos && ogg_stream_pageout(&os, &og) != 0) {
                    putPage(false);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        // Pages still held after the end of input are forced out, and the loop stops even if no
        // page carried the end mark.
        if (n <= 0 && !eos) {
            while (ogg_stream_flush(&os, &og) != 0) putPage(false);
            eos = true;
        }
    }
    // Torn down in reverse order of setup: vd refers to vi, so vi goes last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

std::vector<uint8_t> encodeOggVorbis(int channels, int rate, const std::vector<float>& interleaved, float quality,
                                     int serial)
{
    std::vector<uint8_t> out;
    for (const OggPageBytes& page : encodeOggVorbisPages(channels, rate, interleaved, quality, serial))
        out.insert(out.end(), page.bytes.begin(), page.bytes.end());
    return out;
}

}  // namespace Ozra
