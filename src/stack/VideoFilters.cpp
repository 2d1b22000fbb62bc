/*
 * Generates a moving test picture as a camera source and passes decoded pictures from a
 * mediastreamer2 graph to the application. On the source side, the filter's process step paces
 * itself by the ticker, draws a frame with testPatternFrame() and wraps it with
 * newPictureMessage(). On the display side, each tick drains both inputs, copies the newest
 * picture into a VideoFrame and gives it to the VideoOutput bound by attachVideoOutput(), which
 * counts it and forwards it to the current sink. registerVideoFilters() has to run on the factory
 * before either filter can be found there by name.
 */
#include "stack/VideoFilters.h"

#include "core/Log.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msticker.h>
#include <mediastreamer2/msvideo.h>
#include <mediastreamer2/mswebcam.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace stack {

const char* const kVideoDisplayFilter = "SoftphoneVideoDisplay";
const char* const kTestPatternCamera = "Test pattern";
const char* const kTestPatternDriver = "Softphone";

namespace {

constexpr int kMaxSide = 4096;

// Colour bars in YUV (white, yellow, cyan, green, magenta, red, blue, black).
constexpr uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                 {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

// Per-filter state, owned through f->data from init to uninit. The size and rate survive a restart
// of the graph, while the frame count and start time belong to one run.
struct PatternState {
    MSVideoSize size{MS_VIDEO_SIZE_QCIF_W, MS_VIDEO_SIZE_QCIF_H};
    float fps = 15;
    quint64 frames = 0;
    uint64_t startMs = 0;
    bool started = false;
};

PatternState* patternOf(MSFilter* f) { return static_cast<PatternState*>(f->data); }

void patternInit(MSFilter* f) { f->data = new PatternState; }
void patternUninit(MSFilter* f) { delete patternOf(f); }
// Runs when the filter is attached to a ticker. Its time need not continue from the previous run,
// so an old startMs could put the next frame far off; clearing started makes the first tick take a
// new origin.
void patternPreprocess(MSFilter* f)
{
    patternOf(f)->started = false;
    patternOf(f)->frames = 0;
}

void patternProcess(MSFilter* f)
{
    PatternState* s = patternOf(f);
    const uint64_t now = f->ticker->time;
    if (!s->started) {
        s->started = true;
        s->startMs = now;
    }
    // One frame per period of the frame rate, never a burst to catch up.
    const uint64_t due = s->startMs + uint64_t(double(s->frames) * 1000.0 / double(s->fps));
    // Each due time is counted from the start, so rounding does not add up. At 15 fps, frame 1 is
    // due at 66 ms and frame 3 at 200 ms; with 10 ms ticks frame 1 leaves on the tick at 70. A
    // tick sends at most one frame.
    if (now < due)
        return;
    const QByteArray frame = testPatternFrame(s->size.width, s->size.height, s->frames);
    mblk_t* m = newPictureMessage(frame.constData(), s->size.width, s->size.height);
    // Video timestamps run at 90 kHz, so one millisecond is 90 units; the cast lets the value wrap
    // at 32 bits as RTP timestamps do.
    mblk_set_timestamp_info(m, uint32_t(now * 90));
    ms_queue_put(f->outputs[0], m);
    ++s->frames;
}

int patternSetSize(MSFilter* f, void* arg)
{
    const MSVideoSize size = *static_cast<MSVideoSize*>(arg);
    // A refused size leaves the previous one in force. The lower bound also keeps
    // testPatternFrame() from dividing by a zero width.
    if (size.width < 2 || size.height < 2 || size.width > kMaxSide || size.height > kMaxSide)
        return -1;
    patternOf(f)->size = size;
    return 0;
}
int patternGetSize(MSFilter* f, void* arg)
{
    *static_cast<MSVideoSize*>(arg) = patternOf(f)->size;
    return 0;
}
int patternSetFps(MSFilter* f, void* arg)
{
    const float fps = *static_cast<float*>(arg);
    // The lower bound keeps the division by fps in patternProcess() well defined; a refused rate
    // changes nothing.
    if (fps < 1 || fps > 60)
        return -1;
    patternOf(f)->fps = fps;
    return 0;
}
int patternGetFps(MSFilter* f, void* arg)
{
    *static_cast<float*>(arg) = patternOf(f)->fps;
    return 0;
}
int patternGetPixFmt(MSFilter*, void* arg)
{
    *static_cast<MSPixFmt*>(arg) = MS_YUV420P;
    return 0;
}

MSFilterMethod patternMethods[]
    = {{MS_FILTER_SET_VIDEO_SIZE, patternSetSize}, {MS_FILTER_GET_VIDEO_SIZE, patternGetSize},
       {MS_FILTER_SET_FPS, patternSetFps},         {MS_FILTER_GET_FPS, patternGetFps},
       {MS_FILTER_GET_PIX_FMT, patternGetPixFmt},  {0, nullptr}};

MSFilterDesc patternDesc = {MS_FILTER_PLUGIN_ID,
                            "SoftphoneTestPattern",
                            "Moving colour bars as a camera",
                            MS_FILTER_OTHER,
                            nullptr,
                            0,
                            1,
                            patternInit,
                            patternPreprocess,
                            patternProcess,
                            nullptr,
                            patternUninit,
                            patternMethods,
                            0};

MSFilter* createPatternReader(MSWebCam* cam)
{
    return ms_factory_create_filter_from_desc(ms_web_cam_get_factory(cam), &patternDesc);
}

// There is no detect callback here, so the camera does not appear by itself:
// registerVideoFilters() adds it by hand.
MSWebCamDesc patternCamDesc = {kTestPatternDriver, nullptr, nullptr, createPatternReader, nullptr, nullptr};

// Holds a share of the output, so the output outlives its other owners for as long as the filter
// exists. Until one is attached, pictures are dropped.
struct DisplayState {
    std::shared_ptr<VideoOutput> output;
};

DisplayState* displayOf(MSFilter* f) { return static_cast<DisplayState*>(f->data); }
void displayInit(MSFilter* f) { f->data = new DisplayState; }
void displayUninit(MSFilter* f) { delete displayOf(f); }

// Only the newest picture of a tick is shown; older ones are already late.
void displayInput(MSFilter* f, int input, bool local)
{
    MSQueue* q = f->inputs[input];
    if (!q)
        return;
    // Messages taken from the queue belong to this function: each one replaced by a newer is freed
    // here, and the last is freed at the end whether or not it was shown.
    mblk_t* last = nullptr;
    while (mblk_t* m = ms_queue_get(q)) {
        if (last)
            freemsg(last);
        last = m;
    }
    if (!last)
        return;
    MSPicture pic;
    DisplayState* s = displayOf(f);
    if (s->output && ms_yuv_buf_init_from_mblk(&pic, last) == 0 && pic.w > 0 && pic.h > 0 && pic.w <= kMaxSide
        && pic.h <= kMaxSide) {
        VideoFrame frame;
        frame.width = pic.w;
        frame.height = pic.h;
        frame.local = local;
        // Chroma planes are half size, rounded up for odd sides: 175x143 gives 88x72. The frame is
        // packed without gaps, while the source rows may be padded to their stride, hence the
        // copying row by row.
        const int cw = (pic.w + 1) / 2, ch = (pic.h + 1) / 2;
        frame.i420.resize(qsizetype(pic.w) * pic.h + 2 * qsizetype(cw) * ch);
        char* out = frame.i420.data();
        for (int y = 0; y < pic.h; ++y, out += pic.w)
            std::memcpy(out, pic.planes[0] + y * pic.strides[0], size_t(pic.w));
        for (int p = 1; p <= 2; ++p)
            for (int y = 0; y < ch; ++y, out += cw)
                std::memcpy(out, pic.planes[p] + y * pic.strides[p], size_t(cw));
        s->output->deliver(frame);
    }
    freemsg(last);
}

void displayProcess(MSFilter* f)
{
    displayInput(f, 0, false);
    displayInput(f, 1, true);
}

// The stream sets these on every display; ours always fits the picture to the sink.
int displayAccept(MSFilter*, void*) { return 0; }

MSFilterMethod displayMethods[] = {{MS_VIDEO_DISPLAY_ENABLE_AUTOFIT, displayAccept},
                                   {MS_VIDEO_DISPLAY_SET_LOCAL_VIEW_MODE, displayAccept},
                                   {0, nullptr}};

MSFilterDesc displayDesc = {MS_FILTER_PLUGIN_ID,
                            kVideoDisplayFilter,
                            "Hands pictures to the call's video sink",
                            MS_FILTER_OTHER,
                            nullptr,
                            2,
                            0,
                            displayInit,
                            nullptr,
                            displayProcess,
                            nullptr,
                            displayUninit,
                            displayMethods,
                            0};

} // namespace

// An empty sink stops the forwarding, but deliver() goes on counting. A picture already on its way
// may still reach the old sink after this returns.
void VideoOutput::setSink(std::shared_ptr<VideoSink> sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

namespace {
// The window the peer's frame rate is measured over: a still picture comes once a second.
constexpr auto kFpsWindow = std::chrono::seconds(4);
} // namespace

// Pictures are counted even without a sink. The sink is copied under the lock and called after its
// release, so a slow onFrame() does not block setSink() or shownFps(), and the copy keeps the sink
// alive during the call. It runs on the caller's thread, which for the display filter is the
// ticker's.
void VideoOutput::deliver(const VideoFrame& frame)
{
    (frame.local ? m_previews : m_shown)++;
    std::shared_ptr<VideoSink> sink;
    {
        std::lock_guard lock(m_mutex);
        sink = m_sink;
        if (!frame.local) {
            const auto now = std::chrono::steady_clock::now();
            m_recent.push_back(now);
            while (!m_recent.empty() && now - m_recent.front() > kFpsWindow)
                m_recent.pop_front();
        }
    }
    if (sink)
        sink->onFrame(frame);
}

// Old entries are only removed when a new picture arrives, so the window is applied again here;
// otherwise the rate would freeze once the peer stops sending. Eight pictures in the last 4
// seconds give 2.0. During the first 4 seconds the value is too low, as the divisor is already the
// full window.
float VideoOutput::shownFps() const
{
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    const auto recent
        = std::count_if(m_recent.begin(), m_recent.end(), [&](const auto& at) { return now - at <= kFpsWindow; });
    return float(recent) / float(std::chrono::duration<double>(kFpsWindow).count());
}

bool attachVideoOutput(MSFilter* display, std::shared_ptr<VideoOutput> output)
{
    // Comparing the descriptor proves that f->data is a DisplayState; the cast in displayOf()
    // would be invalid for another filter.
    if (!display || display->desc != &displayDesc)
        return false;
    displayOf(display)->output = std::move(output);
    return true;
}

// The source must hold w*h + 2*cw*ch bytes, which is not checked. For 176x144 the U plane starts
// at byte 25344 and the V plane at 31680. The caller owns the returned message until it queues or
// frees it.
mblk_t* newPictureMessage(const char* i420, int width, int height)
{
    MSPicture pic;
    mblk_t* m = ms_yuv_buf_alloc(&pic, width, height);
    const int w = width, h = height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (int y = 0; y < h; ++y)
        std::memcpy(pic.planes[0] + y * pic.strides[0], i420 + y * w, size_t(w));
    for (int y = 0; y < ch; ++y) {
        std::memcpy(pic.planes[1] + y * pic.strides[1], i420 + w * h + y * cw, size_t(cw));
        std::memcpy(pic.planes[2] + y * pic.strides[2], i420 + w * h + cw * ch + y * cw, size_t(cw));
    }
    return m;
}

QByteArray testPatternFrame(int width, int height, quint64 frameNumber)
{
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    QByteArray out(qsizetype(width) * height + 2 * qsizetype(cw) * ch, '\0');
    auto* y = reinterpret_cast<uint8_t*>(out.data());
    uint8_t* u = y + width * height;
    uint8_t* v = u + cw * ch;
    // Moves the bars one pixel to the left per frame and starts over after width frames. At width
    // 176 a bar is 22 pixels wide, so column 0 shows bar 0 in frame 0 and bar 1 in frame 22.
    const int shift = int(frameNumber % uint64_t(width));
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const int bar = ((col + shift) % width) * 8 / width;
            // A white counter stripe along the bottom moves with each frame.
            const bool stripe = row >= height - height / 8 && col == int(frameNumber % uint64_t(width));
            y[row * width + col] = stripe ? 235 : kBars[bar][0];
        }
    }
    for (int row = 0; row < ch; ++row) {
        for (int col = 0; col < cw; ++col) {
            // Each chroma sample covers two columns; taking the left one with the same shift keeps
            // colour and brightness edges together.
            const int bar = ((col * 2 + shift) % width) * 8 / width;
            u[row * cw + col] = kBars[bar][1];
            v[row * cw + col] = kBars[bar][2];
        }
    }
    return out;
}

void registerVideoFilters(MSFactory* factory)
{
    ms_factory_register_filter(factory, &patternDesc);
    ms_factory_register_filter(factory, &displayDesc);
    MSWebCam* cam = ms_web_cam_new(&patternCamDesc);
    // The name is a heap copy because the camera object frees it when destroyed.
    cam->name = ms_strdup(kTestPatternCamera);
    ms_web_cam_manager_add_cam(ms_factory_get_web_cam_manager(factory), cam);
}

} // namespace stack
