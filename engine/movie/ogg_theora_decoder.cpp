/*
 * Turns a byte source into Theora pictures and Vorbis samples, pulling data on demand. Blocks go
 * into the Ogg sync state, pages cut from them go to the stream states, and packets taken from
 * those go to the codecs. open must succeed first: it collects the three header packets of each
 * kept stream and creates the decoders that the later calls use. Video and audio share the sync
 * state and the page record, so data read for one also queues packets for the other.
 */
#include "engine/movie/ogg_theora_decoder.h"

#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>

#include "engine/sound/sound_loader.h"

namespace Ozra {

struct OggTheoraDecoder::State {
    ogg_sync_state sync;
    ogg_page page;
    ogg_stream_state video;
    ogg_stream_state audio;
    th_info theoraInfo;
    th_comment theoraComment;
    th_setup_info* theoraSetup = nullptr;
    th_dec_ctx* theora = nullptr;
    vorbis_info vorbisInfo;
    vorbis_comment vorbisComment;
    vorbis_dsp_state vorbisDsp;
    vorbis_block vorbisBlock;
    // True once vorbisDsp and vorbisBlock are initialised; the destructor clears them only then.
    bool vorbisSynthesis = false;
    bool haveFrame = false;
    th_ycbcr_buffer frame;
};

OggTheoraDecoder::OggTheoraDecoder(MovieDataSource& source) : source_(source), s_(std::make_unique<State>())
{
    ogg_sync_init(&s_->sync);
    th_info_init(&s_->theoraInfo);
    th_comment_init(&s_->theoraComment);
    vorbis_info_init(&s_->vorbisInfo);
    vorbis_comment_init(&s_->vorbisComment);
}

OggTheoraDecoder::~OggTheoraDecoder()
{
    // An open that failed part-way leaves only some of these objects made, so each is freed behind
    // its own test. The stream states hold buffers only when their header count is above 0.
    if (s_->theora) th_decode_free(s_->theora);
    if (s_->theoraSetup) th_setup_free(s_->theoraSetup);
    if (videoPresent) ogg_stream_clear(&s_->video);
    th_comment_clear(&s_->theoraComment);
    th_info_clear(&s_->theoraInfo);
    if (s_->vorbisSynthesis) {
        vorbis_block_clear(&s_->vorbisBlock);
        vorbis_dsp_clear(&s_->vorbisDsp);
    }
    if (audioPresent) ogg_stream_clear(&s_->audio);
    vorbis_comment_clear(&s_->vorbisComment);
    vorbis_info_clear(&s_->vorbisInfo);
    ogg_sync_clear(&s_->sync);
}

// A failed buffer request, a negative count and a count of 0 all come back as 0, which the callers
// take as the end of the data.
int OggTheoraDecoder::readBlock()
{
    char* buffer = ogg_sync_buffer(&s_->sync, kReadSize);
    if (!buffer) return 0;
    const int n = std::clamp(source_.readData(reinterpret_cast<uint8_t*>(buffer), kReadSize), 0, kReadSize);
    ogg_sync_wrote(&s_->sync, n);
    return n;
}

// Offers the page to both streams. ogg_stream_pagein refuses a page whose serial number is not its
// own, so each stream keeps its own pages and those of other streams are dropped.
void OggTheoraDecoder::feedPage()
{
    if (videoPresent) ogg_stream_pagein(&s_->video, &s_->page);
    if (audioPresent) ogg_stream_pagein(&s_->audio, &s_->page);
}

bool OggTheoraDecoder::open(bool withAudio)
{
    State& s = *s_;
    ogg_packet op;
    // The first pages begin the streams: keep the first Theora and (when asked) the first Vorbis one.
    for (;;) {
        const int r = ogg_sync_pageout(&s.sync, &s.page);
        if (r < 0) continue;  // skipped bytes before a page
        if (r == 0) {
            if (readBlock() == 0)
                return refuse(videoPresent || audioPresent ? "the data ends inside the stream headers"
                                                           : "no Ogg stream begins in it");
            continue;
        }
        if (!ogg_page_bos(&s.page)) {
            // Ogg puts the beginning pages of all streams before any other page, so the search
            // ends here. This page already carries stream data and must be fed now, because the
            // next pageout overwrites the page record.
            feedPage();
            break;
        }
        ogg_stream_state test;
        ogg_stream_init(&test, ogg_page_serialno(&s.page));
        ogg_stream_pagein(&test, &s.page);
        const bool packet = ogg_stream_packetout(&test, &op) == 1;
        if (packet && !videoPresent && th_decode_headerin(&s.theoraInfo, &s.theoraComment, &s.theoraSetup, &op) > 0) {
            // The struct copy hands the trial state's buffers to the kept stream, so test must not
            // be cleared on this path. Its first header packet is already consumed, hence the
            // count of 1.
            s.video = test;
            videoPresent = 1;
        } else if (packet && withAudio && !audioPresent &&
                   vorbis_synthesis_headerin(&s.vorbisInfo, &s.vorbisComment, &op) == 0) {
            s.audio = test;
            audioPresent = 1;
        } else {
            ogg_stream_clear(&test);
            // A refused header may have filled part of the records: start them afresh.
            if (!videoPresent) {
                th_comment_clear(&s.theoraComment);
                th_info_clear(&s.theoraInfo);
                th_info_init(&s.theoraInfo);
                th_comment_init(&s.theoraComment);
            }
            if (!audioPresent) {
                vorbis_comment_clear(&s.vorbisComment);
                vorbis_info_clear(&s.vorbisInfo);
                vorbis_info_init(&s.vorbisInfo);
                vorbis_comment_init(&s.vorbisComment);
            }
        }
    }
    if (!videoPresent && !audioPresent)
        return refuse("no stream it plays (Theora video, or Vorbis sound when played with sound)");

    // The other two header packets of each stream.
    while ((videoPresent && videoPresent < 3) || (audioPresent && audioPresent < 3)) {
        int r;
        // The count is tested before packetout, so the first data packet stays queued once the
        // third header is read. A 0 from th_decode_headerin means picture data came before the
        // headers were complete, and is refused like an error.
        while (videoPresent && videoPresent < 3 && (r = ogg_stream_packetout(&s.video, &op)) != 0) {
            if (r < 0 || th_decode_headerin(&s.theoraInfo, &s.theoraComment, &s.theoraSetup, &op) <= 0)
                return refuse("a Theora header is damaged");
            ++videoPresent;
        }
        while (audioPresent && audioPresent < 3 && (r = ogg_stream_packetout(&s.audio, &op)) != 0) {
            if (r < 0 || vorbis_synthesis_headerin(&s.vorbisInfo, &s.vorbisComment, &op) != 0)
                return refuse("a Vorbis header is damaged");
            ++audioPresent;
        }
        if (!((videoPresent && videoPresent < 3) || (audioPresent && audioPresent < 3))) break;
        if (ogg_sync_pageout(&s.sync, &s.page) > 0) feedPage();
        else if (readBlock() == 0) return refuse("the data ends inside the stream headers");
    }

    if (videoPresent) {
        const th_info& ti = s.theoraInfo;
        // Tested before th_decode_alloc, which sizes its frame buffers from these dimensions.
        if (ti.frame_width > uint32_t(kMaxFrameSide) || ti.frame_height > uint32_t(kMaxFrameSide))
            return refuse("the frame is larger than 8192 pixels on a side");
        s.theora = th_decode_alloc(&ti, s.theoraSetup);
        if (!s.theora) return refuse("the Theora decoder refuses the stream's set-up");
        int maxLevel = 0;
        th_decode_ctl(s.theora, TH_DECCTL_GET_PPLEVEL_MAX, &maxLevel, sizeof maxLevel);
        // Level 0 turns libtheora's post-processing off.
        int level = 0;
        th_decode_ctl(s.theora, TH_DECCTL_SET_PPLEVEL, &level, sizeof level);
    } else {
        videoEnded = true;
    }
    if (audioPresent) {
        if (vorbis_synthesis_init(&s.vorbisDsp, &s.vorbisInfo) != 0)
            return refuse("the Vorbis decoder refuses the stream's set-up");
        vorbis_block_init(&s.vorbisDsp, &s.vorbisBlock);
        s.vorbisSynthesis = true;
    } else {
        audioEnded = true;
    }
    return true;
}

// A block can end inside a page, so true may mean only that bytes arrived, not that a packet is
// ready. Callers therefore loop: they try for a packet again and come back here if there is none.
bool OggTheoraDecoder::bufferData()
{
    bool fed = false;
    while (ogg_sync_pageout(&s_->sync, &s_->page) > 0) {
        feedPage();
        fed = true;
    }
    if (fed) return true;
    const int n = readBlock();
    while (ogg_sync_pageout(&s_->sync, &s_->page) > 0) {
        feedPage();
        fed = true;
    }
    return n > 0 || fed;
}

bool OggTheoraDecoder::nextVideoFrame(double& time, int& index)
{
    if (!s_->theora) return false;
    ogg_packet op;
    ogg_int64_t granule = 0;
    for (;;) {
        const int r = ogg_stream_packetout(&s_->video, &op);
        if (r == 0) {
            if (!bufferData()) return false;
            continue;
        }
        if (r < 0) continue;  // a hole in the data
        // Only the last packet completed on an Ogg page carries a granule position; the others
        // have -1. The decoder counts on by itself from the last position it was given.
        if (op.granulepos >= 0)
            th_decode_ctl(s_->theora, TH_DECCTL_SET_GRANPOS, &op.granulepos, sizeof op.granulepos);
        const int d = th_decode_packetin(s_->theora, &op, &granule);
        // A duplicate-frame packet brings no new picture but takes up its own time slot, so it is
        // returned as a frame. Packets that fail to decode are passed over.
        if (d == 0 || d == TH_DUPFRAME) break;
    }
    s_->haveFrame = th_decode_ycbcr_out(s_->theora, s_->frame) == 0;
    time = th_granule_time(s_->theora, granule);
    index = int(th_granule_frame(s_->theora, granule));
    return true;
}

// The planes point into libtheora's own buffers, not into a copy, so they must be used before the
// next frame is decoded.
bool OggTheoraDecoder::picture(MoviePicture& out)
{
    if (!s_->haveFrame) return false;
    const th_info& ti = s_->theoraInfo;
    out.pixelFormat = int(ti.pixel_fmt);
    const int sx = ti.pixel_fmt == TH_PF_444 ? 0 : 1;
    const int sy = ti.pixel_fmt == TH_PF_420 ? 1 : 0;
    // The frame is coded at multiples of 16: the picture starts at its offset, chroma at the subsampled one.
    for (int c = 0; c < 3; ++c) {
        const th_img_plane& p = s_->frame[c];
        // With pic_x 24 and pic_y 8, luma starts at column 24, row 8. In 4:2:0 chroma starts at
        // column 12, row 4; in 4:2:2 only the column is halved, giving column 12, row 8.
        const int x = int(ti.pic_x) >> (c ? sx : 0), y = int(ti.pic_y) >> (c ? sy : 0);
        out.planes[c] = p.data + std::ptrdiff_t(y) * p.stride + x;
        out.pitches[c] = uint32_t(p.stride);
    }
    return true;
}

// Drains samples already synthesised, then decodes a queued packet, and asks for more pages only
// when no packet is left.
int OggTheoraDecoder::decodeAudio(int16_t* const* outputs, int frames, bool planar)
{
    if (!s_->vorbisSynthesis) return 0;
    State& s = *s_;
    const int channels = s.vorbisInfo.channels;
    constexpr int kInterleave = 4096;  // samples converted at a time
    float interleaved[kInterleave];
    int done = 0;
    while (done < frames) {
        float** pcm = nullptr;
        const int ready = vorbis_synthesis_pcmout(&s.vorbisDsp, &pcm);
        if (ready > 0) {
            int n = std::min(ready, frames - done);
            if (planar) {
                for (int c = 0; c < channels; ++c) convertSamples(pcm[c], kSampleF32, outputs[c] + done, kSampleS16, std::size_t(n));
            } else {
                // The stack buffer takes whole frames: with 2 channels at most 4096 / 2 = 2048 per
                // pass, and the loop converts the rest.
                n = std::min(n, kInterleave / channels);
                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < channels; ++c) interleaved[i * channels + c] = pcm[c][i];
                convertSamples(interleaved, kSampleF32, outputs[0] + std::size_t(done) * channels, kSampleS16,
                               std::size_t(n) * channels);
            }
            // pcmout does not consume anything; without this call the next pass would return the
            // same samples.
            vorbis_synthesis_read(&s.vorbisDsp, n);
            done += n;
            continue;
        }
        ogg_packet op;
        const int r = ogg_stream_packetout(&s.audio, &op);
        if (r > 0) {
            if (vorbis_synthesis(&s.vorbisBlock, &op) == 0) vorbis_synthesis_blockin(&s.vorbisDsp, &s.vorbisBlock);
            continue;
        }
        if (r < 0) continue;
        if (!bufferData()) break;
    }
    return done;
}

int OggTheoraDecoder::pictureWidth() const { return videoPresent ? int(s_->theoraInfo.pic_width) : 0; }
int OggTheoraDecoder::pictureHeight() const { return videoPresent ? int(s_->theoraInfo.pic_height) : 0; }

double OggTheoraDecoder::framesPerSecond() const
{
    const th_info& ti = s_->theoraInfo;
    return videoPresent && ti.fps_denominator ? double(ti.fps_numerator) / ti.fps_denominator : 0.0;
}

int OggTheoraDecoder::audioChannels() const { return audioPresent ? s_->vorbisInfo.channels : 0; }
int OggTheoraDecoder::audioRate() const { return audioPresent ? int(s_->vorbisInfo.rate) : 0; }

}  // namespace Ozra
