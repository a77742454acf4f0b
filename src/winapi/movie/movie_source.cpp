// FFmpeg reader of one stream of a movie (see movie_source.h).
#include "winapi/movie/movie_source.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "winapi/movie.h"
#include "winapi/movie/ffmpeg_calls.h"

// The scaler is given its flags as a plain integer option, so the shared constant must equal this
// set of named libswscale flags; if either side changes, the build fails.
static_assert(kMovieSwsFlags == (SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP));

namespace winapi::movie {

namespace {

// Size of the buffer given to avio_alloc_context. FFmpeg takes it over, and the destructor frees
// it through m_io->buffer.
constexpr int kIoBufferSize = 64 * 1024;
// A stream that gives this many packets of its type without one frame has stopped giving frames.
constexpr int kPacketsWithoutFrame = 4096;
// A timestamp further than this beyond the last one is a jump, not a gap.
constexpr int64_t kMaxJump = 10 * 10000000LL;
// Unit of every time this reader gives out, 100-nanosecond ticks: one second is 10,000,000, so
// kMaxJump above is ten seconds.
const AVRational kHundredNs{1, 10000000};
// Read whenever a video codec or a scaler is opened, so a new value from SetMovieDecodeThreads
// reaches only codecs and scalers made after it.
std::atomic<int> g_decodeThreads{0}; // 0: the machine's count
// The latest time given out: far past any movie, and far enough below the end of the range that a
// frame's length and a seek's target still add to it.
constexpr int64_t kLatestTime = INT64_MAX / 4;

// Sums and differences of a file's times held at the ends of the range: a damaged file may put
// them anywhere in it (and FFmpeg answers a rescale that overflows with INT64_MIN).
int64_t AddHeld(int64_t a, int64_t b)
{
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // On overflow the sign of b gives the direction: INT64_MAX - 5 plus 10 holds at INT64_MAX, and
    // INT64_MIN + 5 plus -10 holds at INT64_MIN.
    return b > 0 ? INT64_MAX : INT64_MIN;
}

int64_t SubtractHeld(int64_t a, int64_t b)
{
    int64_t difference;
    if (!__builtin_sub_overflow(a, b, &difference))
        return difference;
    // Subtracting a negative can only overflow upwards, so INT64_MIN + 1 minus 5 gives INT64_MIN
    // and INT64_MAX minus -1 gives INT64_MAX.
    return b < 0 ? INT64_MAX : INT64_MIN;
}

// The opaque pointer of the custom I/O context. It keeps its own byte offset because the stream
// may be shared and every SharedStream::Read seeks to the given position first. Open creates it
// and the destructor deletes it.
struct IoOpaque {
    std::shared_ptr<SharedStream> stream;
    int64_t position = 0;
};

// Any zero or negative result from the stream, errors included, reaches FFmpeg as end of file; the
// offset moves only by the bytes actually read.
int ReadIo(void* opaque, uint8_t* buffer, int size)
{
    auto* io = static_cast<IoOpaque*>(opaque);
    const int got = io->stream->Read(io->position, buffer, size);
    if (got <= 0)
        return AVERROR_EOF;
    io->position += got;
    return got;
}

int64_t SeekIo(void* opaque, int64_t offset, int whence)
{
    auto* io = static_cast<IoOpaque*>(opaque);
    const int64_t size = io->stream->Size();
    // AVSEEK_FORCE is only a hint and is masked off, so it never changes which origin is used.
    switch (whence & ~AVSEEK_FORCE) {
    // A size query only; a negative size from the stream is passed back unchanged.
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += io->position;
        break;
    case SEEK_END:
        // Without a known size there is nothing to count back from.
        if (size < 0)
            return -1;
        offset += size;
        break;
    default:
        return -1;
    }
    // A target before the start or past a known end is refused and the offset stays put; the end
    // itself is allowed. With size 100 and offset 80, SEEK_CUR +30 gives 110, so this returns -1
    // and the offset stays 80.
    if (offset < 0 || (size >= 0 && offset > size))
        return -1;
    io->position = offset;
    return offset;
}

} // namespace

// The seek and the read happen under one lock, so two readers holding the same SharedStream cannot
// move its position between them. A failed seek returns -1, which ReadIo turns into end of file.
int SharedStream::Read(int64_t position, uint8_t* buffer, int bytes)
{
    std::lock_guard lock(m_mutex);
    if (!m_stream->SeekMovie(position))
        return -1;
    return m_stream->ReadMovie(buffer, bytes);
}

int64_t SharedStream::Size()
{
    std::lock_guard lock(m_mutex);
    return m_stream->MovieSize();
}

// This also runs for a partly opened source that Open gave up on, so members may still be null.
// The format context is closed before the custom I/O context is freed, because a context with
// AVFMT_FLAG_CUSTOM_IO does not free pb.
MovieSource::~MovieSource()
{
    m_av->sws_freeContext(m_sws);
    m_av->swr_free(&m_swr);
    m_av->av_frame_free(&m_audioFrame);
    m_av->av_packet_free(&m_packet);
    m_av->avcodec_free_context(&m_codec);
    m_av->avformat_close_input(&m_format);
    if (m_io != nullptr) {
        delete static_cast<IoOpaque*>(m_io->opaque);
        m_av->av_freep(&m_io->buffer);
        m_av->avio_context_free(&m_io);
    }
}

// Every early return drops the unique_ptr, so the destructor frees whatever was set up until then.
std::unique_ptr<MovieSource> MovieSource::Open(const std::string& path, std::shared_ptr<SharedStream> stream,
                                               MediaType type)
{
    const FfmpegCalls* av = OpenFfmpeg();
    if (av == nullptr)
        return nullptr;
    std::unique_ptr<MovieSource> source(new MovieSource);
    source->m_av = av;
    source->m_type = type;
    source->m_format = av->avformat_alloc_context();
    if (source->m_format == nullptr)
        return nullptr;
    // With a stream, all reads go through ReadIo and SeekIo, and the path is not opened.
    if (stream != nullptr) {
        auto* buffer = static_cast<uint8_t*>(av->av_malloc(kIoBufferSize));
        if (buffer == nullptr)
            return nullptr;
        auto* opaque = new IoOpaque{stream, 0};
        // A write flag of 0 and no write callback make the context read-only.
        source->m_io = av->avio_alloc_context(buffer, kIoBufferSize, 0, opaque, ReadIo, nullptr, SeekIo);
        if (source->m_io == nullptr) {
            delete opaque;
            av->av_free(buffer);
            return nullptr;
        }
        source->m_format->pb = source->m_io;
        source->m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    source->m_stream = std::move(stream);
    // The kind code is a hint only: the container is probed.
    AVFormatContext* format = source->m_format;
    if (av->avformat_open_input(&format, source->m_io != nullptr ? nullptr : path.c_str(), nullptr, nullptr) <
        0) {
        source->m_format = nullptr; // freed by avformat_open_input
        return nullptr;
    }
    source->m_format = format;
    if (av->avformat_find_stream_info(format, nullptr) < 0)
        return nullptr;
    const AVMediaType want = type == MediaType::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    int index = -1;
    // Takes the first stream of the wanted kind, skipping attached pictures such as cover art,
    // which hold a single still image.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == want &&
            (format->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            index = static_cast<int>(i);
            break;
        }
    }
    if (index < 0)
        return nullptr;
    AVStream* st = format->streams[index];
    // The demuxer then drops the other streams' packets; ReadPacketOfStream still filters by
    // index.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVCodec* codec = av->avcodec_find_decoder(st->codecpar->codec_id);
    if (codec == nullptr)
        return nullptr;
    source->m_codec = av->avcodec_alloc_context3(codec);
    if (source->m_codec == nullptr || av->avcodec_parameters_to_context(source->m_codec, st->codecpar) < 0)
        return nullptr;
    // Lets the decoder give best_effort_timestamp in the stream's time base, which Rebase expects.
    source->m_codec->pkt_timebase = st->time_base;
    // Audio decodes on one thread. For video, 0 leaves the choice to the library.
    source->m_codec->thread_count = type == MediaType::Video ? g_decodeThreads.load() : 1;
    if (av->avcodec_open2(source->m_codec, codec, nullptr) < 0)
        return nullptr;
    source->m_streamIndex = index;
    source->m_packet = av->av_packet_alloc();
    if (source->m_packet == nullptr)
        return nullptr;
    if (type == MediaType::Video) {
        const int w = source->m_codec->width;
        const int h = source->m_codec->height;
        // This is the same side limit that Convert checks on every frame.
        if (w <= 0 || h <= 0 || w > kMovieMaxSide || h > kMovieMaxSide)
            return nullptr;
        source->m_width = w;
        source->m_height = h;
        AVRational rate = av->av_guess_frame_rate(format, st, nullptr);
        // Only a rate of 1 to 240 frames a second is trusted. At 25/1 the inverse is 1/25 s, which
        // rescales to 400000 ticks. Any other rate leaves m_frameDuration unset here.
        if (rate.num > 0 && rate.den > 0 && av_q2d(rate) >= 1 && av_q2d(rate) <= 240)
            source->m_frameDuration = av->av_rescale_q(1, av_inv_q(rate), kHundredNs);
    } else {
        const int rate = source->m_codec->sample_rate;
        if (rate <= 0 || source->m_codec->ch_layout.nb_channels <= 0)
            return nullptr;
        // Rates outside 8000–96000 are resampled to 48000; any other rate is kept, so the
        // resampler then only changes the sample format and channel layout.
        source->m_outRate = rate < 8000 || rate > 96000 ? 48000 : rate;
        source->m_audioFrame = av->av_frame_alloc();
        if (source->m_audioFrame == nullptr)
            return nullptr;
    }
    // Each stream's time starts at its own first timestamp: frame n of a movie of f frames a second
    // is due at n / f, also where a muxer's preroll starts the picture a little after the container.
    if (st->start_time != AV_NOPTS_VALUE)
        source->m_start = st->start_time;
    else if (format->start_time != AV_NOPTS_VALUE)
        source->m_start = av->av_rescale_q(format->start_time, AV_TIME_BASE_Q, st->time_base);
    // How much later this stream starts than the container, in ticks. A stream starting 0.1 s
    // after it gives 1,000,000, which is taken off the container's length; a negative offset is
    // not added.
    const int64_t startOffset =
        SubtractHeld(av->av_rescale_q(source->m_start, st->time_base, kHundredNs),
                     format->start_time != AV_NOPTS_VALUE
                         ? av->av_rescale_q(format->start_time, AV_TIME_BASE_Q, kHundredNs)
                         : 0);
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        source->m_duration = SubtractHeld(av->av_rescale_q(format->duration, AV_TIME_BASE_Q, kHundredNs),
                                          std::max<int64_t>(startOffset, 0));
    // The stream's own length wins when it is shorter, or when the container gives none: a 10 s
    // container (100,000,000) holding a 9.5 s stream gives 95,000,000.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        const int64_t own = av->av_rescale_q(st->duration, st->time_base, kHundredNs);
        if (source->m_duration <= 0 || own < source->m_duration)
            source->m_duration = own;
    }
    // A length estimated from the bitrate is replaced for video by a count of its packets.
    if (type == MediaType::Video && format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        source->MeasureDuration();
    return source;
}

void MovieSource::MeasureDuration()
{
    // Elementary streams carry no length: count their frames (the parser cuts one a packet).
    int64_t frames = 0;
    // Counts every packet of the stream as one frame: 250 packets at 400000 ticks give
    // 100,000,000, ten seconds. SeekToStart then rewinds to the first byte.
    while (ReadPacketOfStream(m_packet) == 0) {
        ++frames;
        m_av->av_packet_unref(m_packet);
    }
    m_duration = frames * m_frameDuration;
    SeekToStart();
}

// Any av_read_frame error, end of file included, is returned unchanged. Packets of other streams
// are released; the caller must unref the packet it is given.
int MovieSource::ReadPacketOfStream(AVPacket* packet)
{
    for (;;) {
        const int result = m_av->av_read_frame(m_format, packet);
        if (result < 0)
            return result;
        if (packet->stream_index == m_streamIndex)
            return 0;
        m_av->av_packet_unref(packet);
    }
}

int64_t MovieSource::Rebase(int64_t rawPts, int64_t rawDuration)
{
    AVStream* st = m_format->streams[m_streamIndex];
    // Only the first timestamped frame sets the origin. With m_start 0, time base 1/90000 and a
    // first pts of 3600 (0.04 s), it is under the ten-second limit, so m_start becomes 3600 and
    // that frame is due at 0.
    if (!m_originSet && rawPts != AV_NOPTS_VALUE) {
        // Elementary streams give their first frame a time after 0: that frame starts the movie.
        m_originSet = true;
        if (rawPts > m_start &&
            SubtractHeld(rawPts, m_start) < m_av->av_rescale_q(kMaxJump, kHundredNs, st->time_base))
            m_start = rawPts;
    }
    int64_t t;
    // A frame without a timestamp follows the previous one by its length; if it comes first, it
    // starts at 0.
    if (rawPts == AV_NOPTS_VALUE)
        t = m_lastPts < 0 ? 0 : AddHeld(m_lastPts, rawDuration);
    else
        t = AddHeld(m_av->av_rescale_q(SubtractHeld(rawPts, m_start), st->time_base, kHundredNs), m_offset);
    // Last frame at 400000 with length 400000, next raw time mapping to 0: fixed becomes 800000
    // and m_offset grows by 800000, so a following raw 400000 maps to 1200000.
    if (m_lastPts >= 0 && (t < m_lastPts || t > m_lastPts + kMaxJump)) {
        // Mends damaged timestamps: a frame that goes back or jumps follows the last one instead.
        const int64_t fixed = AddHeld(m_lastPts, rawDuration);
        m_offset = AddHeld(m_offset, SubtractHeld(fixed, t));
        t = fixed;
    }
    t = std::clamp<int64_t>(t, 0, kLatestTime);
    // Seek and SeekToStart set this back to -1, so the first frame after a seek is never mended.
    m_lastPts = t;
    return t;
}

bool MovieSource::NextFrame(AVFrame* frame, int64_t* pts)
{
    // End stays set until a seek clears it.
    if (m_ended)
        return false;
    int packets = 0;
    for (;;) {
        const int got = m_av->avcodec_receive_frame(m_codec, frame);
        if (got == 0) {
            m_gotAny = true;
            // Uses the packet's length, or the frame rate's length when there is none, and at
            // least one tick; a frame that goes back is then moved strictly forward.
            const int64_t step =
                frame->pkt_duration > 0
                    ? m_av->av_rescale_q(frame->pkt_duration, m_format->streams[m_streamIndex]->time_base,
                                         kHundredNs)
                    : m_frameDuration;
            *pts = Rebase(frame->best_effort_timestamp, std::max<int64_t>(step, 1));
            return true;
        }
        // EAGAIN means the decoder needs more input; end of file or any other error ends the
        // source.
        if (got == AVERROR_EOF || (got != AVERROR(EAGAIN) && got < 0)) {
            m_ended = true;
            return false;
        }
        // After the drain, no more input can be sent, so another EAGAIN ends the source. So do
        // 4096 packets without a frame.
        if (m_flushed || ++packets > kPacketsWithoutFrame) {
            m_ended = true;
            return false;
        }
        if (ReadPacketOfStream(m_packet) < 0) {
            // A null packet starts the drain, so the frames still buffered in the decoder come out
            // before the end of file.
            m_av->avcodec_send_packet(m_codec, nullptr);
            m_flushed = true;
            continue;
        }
        const int sent = m_av->avcodec_send_packet(m_codec, m_packet);
        m_av->av_packet_unref(m_packet);
        // A refused packet counts as a decode failure only before any frame has come; later, the
        // packet is just dropped.
        if (sent < 0 && sent != AVERROR(EAGAIN) && !m_gotAny)
            m_decodeFailed = true;
    }
}

bool MovieSource::Convert(const AVFrame* frame, uint8_t* dst, int pitch, int width, int height)
{
    if (frame->width <= 0 || frame->height <= 0 || frame->width > kMovieMaxSide || frame->height > kMovieMaxSide ||
        width <= 0 || height <= 0)
        return false;
    const int space = frame->colorspace;
    const int range = frame->color_range;
    // The scaler is reused until any of the source size, pixel format, target size, color space or
    // range changes.
    if (m_sws == nullptr || m_swsWidth != frame->width || m_swsHeight != frame->height || m_swsFormat != frame->format ||
        m_swsDstW != width || m_swsDstH != height || m_swsSpace != space || m_swsRange != range) {
        m_av->sws_freeContext(m_sws);
        // Sliced over the machine's cores: a 720p frame at accurate rounding and full chroma costs
        // several milliseconds on one.
        m_sws = m_av->sws_alloc_context();
        if (m_sws == nullptr)
            return false;
        m_av->av_opt_set_int(m_sws, "srcw", frame->width, 0);
        m_av->av_opt_set_int(m_sws, "srch", frame->height, 0);
        m_av->av_opt_set_int(m_sws, "src_format", frame->format, 0);
        m_av->av_opt_set_int(m_sws, "dstw", width, 0);
        m_av->av_opt_set_int(m_sws, "dsth", height, 0);
        m_av->av_opt_set_int(m_sws, "dst_format", AV_PIX_FMT_BGRA, 0);
        m_av->av_opt_set_int(m_sws, "sws_flags", kMovieSwsFlags, 0);
        const int threads = g_decodeThreads.load();
        // The same setting as decoding; 0 uses the core count, kept to 1–8.
        m_av->av_opt_set_int(m_sws, "threads", threads > 0 ? threads : std::clamp(m_av->av_cpu_count(), 1, 8),
                             0);
        if (m_av->sws_init_context(m_sws, nullptr, nullptr) < 0) {
            m_av->sws_freeContext(m_sws);
            m_sws = nullptr;
            return false;
        }
        const int* table = m_av->sws_getCoefficients(space == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : space);
        // Source coefficients follow the frame's color space (the default when unspecified), with
        // full range for JPEG range. The target is default coefficients at full range, brightness
        // 0, and contrast and saturation 1<<16, which is 1.0 in 16.16.
        m_av->sws_setColorspaceDetails(m_sws, table, range == AVCOL_RANGE_JPEG ? 1 : 0,
                                       m_av->sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        m_swsWidth = frame->width;
        m_swsHeight = frame->height;
        m_swsFormat = frame->format;
        m_swsDstW = width;
        m_swsDstH = height;
        m_swsSpace = space;
        m_swsRange = range;
    }
    // The destination is the caller's memory, lent to the frame for this call.
    AVFrame* out = m_av->av_frame_alloc();
    if (out == nullptr)
        return false;
    out->buf[0] = m_av->av_buffer_create(
        dst, static_cast<size_t>(pitch) * static_cast<size_t>(height), [](void*, uint8_t*) {}, nullptr, 0);
    out->data[0] = dst;
    out->linesize[0] = pitch;
    out->width = width;
    out->height = height;
    out->format = AV_PIX_FMT_BGRA;
    const bool ok = out->buf[0] != nullptr && m_av->sws_scale_frame(m_sws, out, frame) >= 0;
    m_av->av_frame_free(&out);
    return ok;
}

// Appends interleaved stereo 16-bit samples at m_outRate to out, and gives the frame's time in
// ticks.
bool MovieSource::ReadAudio(std::vector<int16_t>* out, int64_t* pts)
{
    if (m_ended)
        return false;
    int64_t framePts = 0;
    if (!NextFrame(m_audioFrame, &framePts))
        return false;
    AVFrame* frame = m_audioFrame;
    // Channel count in the high 32 bits and channel order in the low bits. The resampler is
    // rebuilt when this key, the sample format or the rate changes.
    uint64_t layoutKey = static_cast<uint64_t>(frame->ch_layout.nb_channels) << 32 | frame->ch_layout.order;
    if (m_swr == nullptr || m_swrFormat != frame->format || m_swrRate != frame->sample_rate || m_swrLayout != layoutKey) {
        m_av->swr_free(&m_swr);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout in{};
        // An unspecified order is taken as the default layout for that channel count.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            m_av->av_channel_layout_default(&in, frame->ch_layout.nb_channels);
        else
            m_av->av_channel_layout_copy(&in, &frame->ch_layout);
        const int rate = frame->sample_rate;
        // A resampler that cannot be set up ends the source.
        if (rate <= 0 ||
            m_av->swr_alloc_set_opts2(&m_swr, &stereo, AV_SAMPLE_FMT_S16, m_outRate, &in,
                                      static_cast<AVSampleFormat>(frame->format), rate, 0, nullptr) < 0 ||
            m_av->swr_init(m_swr) < 0) {
            m_av->av_channel_layout_uninit(&in);
            m_av->swr_free(&m_swr);
            m_ended = true;
            return false;
        }
        m_av->av_channel_layout_uninit(&in);
        m_swrFormat = frame->format;
        m_swrRate = frame->sample_rate;
        m_swrLayout = layoutKey;
    }
    // A maximum for this call, including samples the resampler still holds.
    const int room = m_av->swr_get_out_samples(m_swr, frame->nb_samples);
    if (room < 0) {
        m_ended = true;
        return false;
    }
    const size_t base = out->size();
    // Two values per stereo sample: room 1152 reserves 2304, and made 1100 then trims to 2200.
    out->resize(base + static_cast<size_t>(room) * 2);
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out->data() + base)};
    const int made = m_av->swr_convert(m_swr, planes, room, const_cast<const uint8_t**>(frame->extended_data),
                                       frame->nb_samples);
    out->resize(base + static_cast<size_t>(std::max(made, 0)) * 2);
    *pts = framePts;
    return true;
}

bool MovieSource::Seek(int64_t position)
{
    AVStream* st = m_format->streams[m_streamIndex];
    // Negative positions count as 0. The target is in the stream's time base, counted from
    // m_start.
    const int64_t target =
        AddHeld(m_av->av_rescale_q(std::max<int64_t>(position, 0), kHundredNs, st->time_base), m_start);
    m_av->avcodec_flush_buffers(m_codec);
    if (m_swr != nullptr)
        m_av->swr_init(m_swr);
    m_flushed = false;
    m_ended = false;
    // Rebase starts afresh, so timestamps after the seek are not measured against those before it.
    m_lastPts = -1;
    m_offset = 0;
    // With BACKWARD the demuxer lands at or before the target, so decoding can begin at or before
    // the position.
    if (m_av->av_seek_frame(m_format, m_streamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0)
        return true;
    // Streams without an index (elementary streams) go back to their first byte.
    return SeekToStart();
}

bool MovieSource::SeekToStart()
{
    m_av->avcodec_flush_buffers(m_codec);
    m_flushed = false;
    m_ended = false;
    m_lastPts = -1;
    m_offset = 0;
    // First a byte seek to the start, which works for elementary streams; failing that, a seek to
    // m_start by time to any frame. If both fail, the source has ended.
    if (m_av->av_seek_frame(m_format, -1, 0, AVSEEK_FLAG_BYTE) >= 0 ||
        m_av->av_seek_frame(m_format, m_streamIndex, m_start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0)
        return true;
    m_ended = true;
    return false;
}

} // namespace winapi::movie

void winapi::SetMovieDecodeThreads(int threads)
{
    // Kept to 0–16. At 0, decoders leave the count to the library and scalers use the core count.
    movie::g_decodeThreads = std::clamp(threads, 0, 16);
}
