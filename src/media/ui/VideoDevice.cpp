/*
 * Offers the engine's cameras and renderers as a list of video devices and runs streams on them.
 * The factory lists the devices and makes a stream, which sets itself up for one direction. A
 * capture stream runs a small mediastreamer graph: the ticker drives the camera's reader into a
 * tap, and the tap hands each picture to onPicture(), which crops, turns and converts it to I420
 * for the callback. A render stream passes frames to a display drawn on a host view. Widgets are
 * made, placed and deleted through onGuiThread(), while pictures arrive on the ticker's thread, so
 * stopping needs a handshake between the two sides.
 */
#include "media/ui/VideoDevice.h"

#include "core/GuiThread.h"
#include "core/Log.h"
#include "media/ui/CameraPreview.h"
#include "media/ui/VideoFrameDisplay.h"
#include "stack/MediaEngine.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

#include <libyuv/convert.h>
#include <libyuv/rotate.h>
#include <libyuv/video_common.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msticker.h>
#include <mediastreamer2/msvideo.h>
#include <mediastreamer2/mswebcam.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>

namespace media::ui {

namespace {

// Together the longest wait in stop(): 51 x 10 ms = 510 ms.
constexpr int kStopRounds = 51;
constexpr auto kStopRound = std::chrono::milliseconds(10);

// A cut at a character boundary, so that a long camera name stays valid UTF-8.
QByteArray cutUtf8(const QByteArray& text, int maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // The byte at end is the first one cut off. While it is a continuation byte (10xxxxxx) the cut
    // would split a character, so it moves back. "abé" is 4 bytes; cut to 3, byte 3 is the second
    // half of é, end goes to 2 and "ab" remains.
    qsizetype end = maxBytes;
    while (end > 0 && (uchar(text.at(end)) & 0xC0) == 0x80)
        --end;
    return text.left(end);
}

// Runs a step on the GUI thread while the caller waits; NotReady when the GUI thread does not
// take it in time (it then still runs later, and its answer is dropped).
VideoDeviceStatus onGuiThread(const std::function<VideoDeviceStatus()>& step)
{
    // Waiting here for a step posted to this same thread would last until the timeout, so it is
    // run directly.
    if (core::isGuiThread())
        return step();
    // Shared with the posted step, so that a step running after the timeout still has a promise to
    // write its answer to.
    auto answer = std::make_shared<std::promise<VideoDeviceStatus>>();
    std::future<VideoDeviceStatus> result = answer->get_future();
    core::postToGuiThread([answer, step] { answer->set_value(step()); });
    if (result.wait_for(std::chrono::milliseconds(VideoDeviceFactory::kGuiStepTimeoutMs))
        != std::future_status::ready) {
        LOGE("Video device: the GUI thread did not run a step within %@ ms",
             QString::number(VideoDeviceFactory::kGuiStepTimeoutMs));
        return VideoDeviceStatus::NotReady;
    }
    return result.get();
}

// 0 stands for a format without a counterpart; convertCameraPicture() then refuses the picture,
// because its size cannot be checked.
uint32_t libyuvFormat(MSPixFmt format)
{
    switch (format) {
    case MS_YUV420P: return libyuv::FOURCC_I420;
    case MS_YUYV:
    case MS_YUY2: return libyuv::FOURCC_YUY2;
    case MS_UYVY: return libyuv::FOURCC_UYVY;
    case MS_MJPEG: return libyuv::FOURCC_MJPG;
    case MS_RGB24: return libyuv::FOURCC_24BG;
    default: return 0;
    }
}

// Bytes a packed or semi-planar picture of that size takes; 0 where the size says nothing.
size_t pictureBytes(uint32_t format, int width, int height)
{
    const size_t w = size_t(width), h = size_t(height);
    switch (format) {
    case libyuv::FOURCC_I420:
    // Chroma sides are rounded up, so odd sizes are covered too: 176 x 144 takes 25344 + 2 x 88 x
    // 72 = 38016 bytes, and 5 x 3 takes 15 + 2 x 3 x 2 = 27.
    case libyuv::FOURCC_NV12: return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    case libyuv::FOURCC_YUY2:
    case libyuv::FOURCC_UYVY: return w * 2 * h;
    case libyuv::FOURCC_24BG: return w * 3 * h;
    default: return 0;
    }
}

// For planar formats this is the luma plane, with one byte a pixel. cropFor() divides the row's
// bytes by it to get the row's length in pixels.
int firstPlaneBytesPerPixel(uint32_t format)
{
    switch (format) {
    case libyuv::FOURCC_YUY2:
    case libyuv::FOURCC_UYVY: return 2;
    case libyuv::FOURCC_24BG: return 3;
    default: return 1;
    }
}

} // namespace

// Presets and orientation.

CapturePreset presetForSize(int width, int height, bool orientationSupported)
{
    if (orientationSupported) {
        // With orientation support the area decides, so a size and the same size on its side get
        // the same preset. 176 x 144 is 25344 and gives P352x288; 640 x 480 is 307200, is not
        // listed and gives Medium, which capturePresetFor() then raises.
        const int area = width * height;
        switch (area) {
        case 230400:
        case 172800: return CapturePreset::P640x480;
        case 76800:
        case 101376:
        case 123904:
        case 129600: return CapturePreset::Medium;
        case 27648:
        case 25344:
        case 82944: return CapturePreset::P352x288;
        default: return area < 20736 ? CapturePreset::Low : CapturePreset::Medium;
        }
    }
    // Without orientation support the longer side alone decides: 640 x 360 gives P640x480, 176 x
    // 144 gives P352x288.
    switch (std::max(width, height)) {
    case 640:
    case 480: return CapturePreset::P640x480;
    case 96:
    case 128:
    case 144: return CapturePreset::Low;
    case 176:
    case 192:
    case 288: return CapturePreset::P352x288;
    default: return CapturePreset::Medium;
    }
}

QSize presetPicture(CapturePreset preset)
{
    switch (preset) {
    case CapturePreset::Low: return {192, 144};
    case CapturePreset::Medium: return {480, 360};
    case CapturePreset::P352x288: return {352, 288};
    case CapturePreset::P640x480: return {640, 480};
    }
    // Reached for a value that no case names. The empty QSize is -1 x -1, so it holds no crop.
    return {};
}

// For 352 x 288 the table says Medium, and 480 x 360 holds it both ways, so Medium stays. For 640
// x 480 the table also says Medium, which is too small; P640x480 holds it upright but not as 480 x
// 640, so it is returned as the upright choice. A size that no preset holds keeps the table's
// preset.
CapturePreset capturePresetFor(int width, int height, bool orientationSupported)
{
    const CapturePreset table = presetForSize(width, height, orientationSupported);
    // From the table's preset up: the first whose picture holds the crop upright and sideways (90
    // and 270 degrees swap its sides), else the first that holds it upright.
    static constexpr CapturePreset bySize[]
        = {CapturePreset::Low, CapturePreset::P352x288, CapturePreset::Medium, CapturePreset::P640x480};
    const auto area = [](CapturePreset p) { return presetPicture(p).width() * presetPicture(p).height(); };
    const auto holds
        = [](CapturePreset p, int w, int h) { return presetPicture(p).width() >= w && presetPicture(p).height() >= h; };
    std::optional<CapturePreset> upright;
    for (const CapturePreset p : bySize) {
        // Presets smaller than the table's are passed over: the search may raise the table's
        // choice but not lower it.
        if (area(p) < area(table))
            continue;
        if (holds(p, width, height) && holds(p, height, width))
            return p;
        if (!upright && holds(p, width, height))
            upright = p;
    }
    return upright.value_or(table);
}

// Returns whether rotation and code were set anew. Orientation 3 gives rotation 90 and code 2,
// orientation 4 gives 270 and code 3. An unchanged orientation is ignored unless forced, which the
// first picture of a stream uses to fill in the fields whatever previous holds.
bool OrientationState::update(int orientation, bool forced)
{
    int o = orientation;
    if (o < 1 || o > 4)
        o = previous >= 1 && previous <= 4 ? previous : 3; // lying flat: as held last, else landscape left
    if (o == previous && !forced)
        return false;
    // Indexed by the orientation itself, 1 to 4. Entry 0 is a filler, as o is in range by now.
    static constexpr int rotations[] = {0, 0, 180, 90, 270};
    static constexpr int codes[] = {0, 1, 4, 2, 3};
    rotation = rotations[o];
    code = codes[o];
    previous = o;
    return true;
}

// Cropping and conversion.

CropPlan cropFor(const CameraPicture& picture, int frameWidth, int frameHeight, int rotation)
{
    CropPlan plan;
    plan.sourceWidth = picture.width;
    plan.sourceHeight = picture.height;
    int padding = 0;
    const int rowPixels = picture.bytesPerRow / firstPlaneBytesPerPixel(picture.format);
    if (picture.bytesPerRow > 0 && rowPixels != picture.width) {
        padding = rowPixels - picture.width;
        // Rows may be longer than the picture. The crop is then planned over the whole row, since
        // packed data has to be stepped through by full rows.
        plan.sourceWidth = rowPixels;
    }
    // The crop is taken before the turn, so for 90 and 270 degrees its sides are swapped. A 176 x
    // 144 frame at 90 degrees from a 352 x 288 picture takes a 144 x 176 crop at x = (352 - 144) /
    // 2 = 104 and y = (288 - 176) / 2 = 56.
    const bool sideways = rotation == 90 || rotation == 270;
    plan.width = sideways ? frameHeight : frameWidth;
    plan.height = sideways ? frameWidth : frameHeight;
    // A crop larger than the picture gets origin 0 here instead of a negative one;
    // convertCameraPicture() then refuses it by its size.
    plan.x = std::max(0, (plan.sourceWidth - plan.width) / 2);
    plan.y = std::max(0, (plan.sourceHeight - plan.height) / 2);
    if (padding > 0)
        plan.x = std::max(0, plan.x - padding);
    return plan;
}

// Writes one tightly packed I420 frame of the asked size to out, or returns false. The size,
// layout and crop checks come before the first write, so a picture refused by them leaves out
// untouched. Planar pictures go straight to the rotation, the others through libyuv's general
// converter.
bool convertCameraPicture(const CameraPicture& picture, int frameWidth, int frameHeight, int rotation, uint8_t* out,
                          size_t capacity)
{
    if (!out || frameWidth < 2 || frameHeight < 2 || picture.width < 1 || picture.height < 1)
        return false;
    // Checked before anything is written: the output depends only on the frame's size, not on the
    // picture's.
    const size_t needed = pictureBytes(libyuv::FOURCC_I420, frameWidth, frameHeight);
    if (needed > capacity)
        return false;
    CropPlan plan = cropFor(picture, frameWidth, frameHeight, rotation);
    // Chroma is halved: an even origin keeps the planes in step.
    plan.x &= ~1;
    // Clearing the lowest bit can only move the origin up or left, 57 to 56 for example, so it
    // does not push the crop over the far edge.
    plan.y &= ~1;
    // The crop lies inside the picture the camera delivered, never past it.
    if (plan.width > plan.sourceWidth || plan.height > plan.sourceHeight || plan.x + plan.width > plan.sourceWidth
        || plan.y + plan.height > plan.sourceHeight)
        return false;
    const auto mode = libyuv::RotationMode(rotation);
    const int cw = (frameWidth + 1) / 2;
    uint8_t* dy = out;
    // The planes follow each other without gaps. For 176 x 144, U starts at 25344, V at 31680, and
    // the frame ends at 38016.
    uint8_t* du = out + size_t(frameWidth) * frameHeight;
    uint8_t* dv = du + size_t(cw) * ((frameHeight + 1) / 2);
    if (picture.format == libyuv::FOURCC_I420 && picture.planes[0]) {
        // A stride shorter than the plane's row would make rows overlap, and reading the last one
        // could run past the plane.
        const int s0 = picture.strides[0], s1 = picture.strides[1], s2 = picture.strides[2];
        if (s0 < picture.width || s1 < (picture.width + 1) / 2 || s2 < (picture.width + 1) / 2)
            return false;
        // The planes' own strides: only the picture's pixels are read.
        if (plan.x + plan.width > picture.width)
            return false;
        // The chroma planes have half the resolution, hence half the offsets; with an even origin
        // these halves are exact. Width and height are those of the crop before the turn, while
        // the output strides belong to the turned frame.
        return libyuv::I420Rotate(picture.planes[0] + size_t(plan.y) * s0 + plan.x, s0,
                                  picture.planes[1] + size_t(plan.y / 2) * s1 + plan.x / 2, s1,
                                  picture.planes[2] + size_t(plan.y / 2) * s2 + plan.x / 2, s2, dy, frameWidth, du, cw,
                                  dv, cw, plan.width, plan.height, mode)
            == 0;
    }
    // Uncompressed data must be at least as long as its size demands, or the converter would read
    // past the end. Compressed MJPEG has no such size and is let through with 0; another format
    // with 0 is unknown and refused.
    const size_t least = pictureBytes(picture.format, plan.sourceWidth, plan.sourceHeight);
    if (!picture.data || (least > 0 && picture.size < least) || (least == 0 && picture.format != libyuv::FOURCC_MJPG))
        return false;
    return libyuv::ConvertToI420(picture.data, picture.size, dy, frameWidth, du, cw, dv, cw, plan.x, plan.y,
                                 plan.sourceWidth, plan.sourceHeight, plan.width, plan.height, mode, picture.format)
        == 0;
}

// The capture graph: the camera's reader into a tap that hands each picture to its stream.

namespace {

// The tap's own data, reached through the filter's data pointer. initCapture() sets the stream and
// the callback, and Capture::open() the format and size whenever a camera is opened, before the
// graph is attached to the ticker.
struct TapState {
    VideoDeviceStream* stream = nullptr;
    std::function<void(const CameraPicture&)> take;
    MSPixFmt format = MS_YUV420P;
    MSVideoSize size{MS_VIDEO_SIZE_QCIF_W, MS_VIDEO_SIZE_QCIF_H};
};

// The filter owns its TapState: made when the filter is created and deleted when it is destroyed.
void tapInit(MSFilter* f) { f->data = new TapState; }
void tapUninit(MSFilter* f) { delete static_cast<TapState*>(f->data); }

// Called on the ticker's thread. It empties the input queue, since several pictures may have
// gathered since the last tick, and passes them on in order.
void tapProcess(MSFilter* f)
{
    auto* s = static_cast<TapState*>(f->data);
    while (mblk_t* m = ms_queue_get(f->inputs[0])) {
        CameraPicture picture;
        picture.format = libyuvFormat(s->format);
        if (s->format == MS_YUV420P) {
            // A planar message carries its own size and strides, so these are read from the
            // message. For the other formats the size is the one the reader reported when it was
            // opened.
            MSPicture pic;
            if (ms_yuv_buf_init_from_mblk(&pic, m) == 0) {
                picture.width = pic.w;
                picture.height = pic.h;
                for (int p = 0; p < 3; ++p) {
                    picture.planes[p] = pic.planes[p];
                    picture.strides[p] = pic.strides[p];
                }
                picture.bytesPerRow = pic.strides[0];
            }
        } else {
            picture.width = s->size.width;
            picture.height = s->size.height;
        }
        // These point into the message and hold only until freemsg() below, so the callback has to
        // convert or copy the picture before it returns.
        picture.data = m->b_rptr;
        picture.size = size_t(m->b_wptr - m->b_rptr);
        if (s->take)
            s->take(picture);
        // ms_queue_get() took the message off the queue, so it has to be released here, whether or
        // not a callback took the picture.
        freemsg(m);
    }
}

// One input and no outputs: the tap ends the graph. The fields are positional, so their order must
// follow MSFilterDesc; the null entries are steps this filter does not have.
MSFilterDesc tapDesc = {MS_FILTER_PLUGIN_ID,
                        "SoftphoneCaptureTap",
                        "Hands camera pictures to the video device's capture stream",
                        MS_FILTER_OTHER,
                        nullptr,
                        1,
                        0,
                        tapInit,
                        nullptr,
                        tapProcess,
                        nullptr,
                        tapUninit,
                        nullptr,
                        0};

} // namespace

// Owns the capture graph. The tap and the ticker last as long as the stream's capture side, while
// the reader changes with the camera, so it is null between dropReader() and a successful open().
struct VideoDeviceStream::Capture {
    stack::MediaEngine* engine = nullptr;
    MSWebCam* camera = nullptr;
    MSFilter* reader = nullptr;
    MSFilter* tap = nullptr;
    MSTicker* ticker = nullptr;
    // True while the ticker drives the reader; it guards against attaching or detaching twice.
    bool attached = false;
    QSize picture;

    ~Capture()
    {
        // The order matters: first the ticker lets go of the graph, so that no filter is running,
        // then the reader is unlinked while the tap still exists, and the tap and the ticker go
        // last.
        detach();
        dropReader();
        if (tap)
            ms_filter_destroy(tap);
        if (ticker)
            ms_ticker_destroy(ticker);
    }
    void detach()
    {
        if (attached && ticker && reader)
            ms_ticker_detach(ticker, reader);
        attached = false;
    }
    // The graph must be detached before this, as the ticker would otherwise still run the reader
    // being destroyed.
    void dropReader()
    {
        if (reader) {
            ms_filter_unlink(reader, 0, tap, 0);
            ms_filter_destroy(reader);
            reader = nullptr;
        }
        camera = nullptr;
    }
    // The camera's reader asked for the preset's picture at the rate, linked to the tap.
    bool open(MSWebCam* cam, QSize size, float fps)
    {
        // The graph must be detached and without a reader here, because the tap's state is
        // rewritten and its only input linked. When no reader can be made, nothing has been
        // changed yet.
        MSFilter* made = cam ? ms_web_cam_create_reader(cam) : nullptr;
        if (!made)
            return false;
        MSVideoSize wanted{size.width(), size.height()};
        ms_filter_call_method(made, MS_FILTER_SET_VIDEO_SIZE, &wanted);
        ms_filter_call_method(made, MS_FILTER_SET_FPS, &fps);
        // The camera may settle on another size than the one asked for, so it is asked back. The
        // preset values keep their place if the reader does not answer.
        MSVideoSize got = wanted;
        ms_filter_call_method(made, MS_FILTER_GET_VIDEO_SIZE, &got);
        MSPixFmt format = MS_YUV420P;
        ms_filter_call_method(made, MS_FILTER_GET_PIX_FMT, &format);
        auto* state = static_cast<TapState*>(tap->data);
        state->format = format;
        state->size = got;
        picture = QSize(got.width, got.height);
        ms_filter_link(made, 0, tap, 0);
        reader = made;
        camera = cam;
        return true;
    }
};

VideoDeviceStream::VideoDeviceStream(VideoDeviceFactory& factory, const VideoDeviceParam& param,
                                     CaptureCallback callback)
    : m_factory(factory)
    , m_param(param)
    , m_callback(std::move(callback))
{
}

VideoDeviceStream::~VideoDeviceStream()
{
    (void)stop();
    // The tap's callback points at this stream. stop() has detached the graph by now, so no
    // picture can come in while it is taken down.
    m_capture.reset();
    // A stream made without views (a call's camera, on a media thread) never waits for the GUI.
    if (m_hadPreview || m_param.direction == VideoDirection::Render)
        (void)onGuiThread([this] {
            destroyViews();
            return VideoDeviceStatus::Success;
        });
}

// Runs on the GUI thread. The views are held by guarded pointers, so one already deleted, for
// instance with its parent, is null here.
void VideoDeviceStream::destroyViews()
{
    delete m_preview.data();
    delete m_host.data();
    m_display.reset();
}

// Builds everything up to a linked graph but does not attach it: no picture flows before start().
// A failed step clears m_capture again, which frees the parts already made. The preview comes last
// and only on request, as it involves the GUI thread.
VideoDeviceStatus VideoDeviceStream::initCapture()
{
    const VideoFormat& format = m_param.format;
    if (format.id != kFormatI420)
        return VideoDeviceStatus::BadFormat;
    // Also keeps the divisions by the frame rate's parts below from dividing by zero.
    if (format.fpsNum <= 0 || format.fpsDen <= 0 || format.width <= 0 || format.height <= 0)
        return VideoDeviceStatus::NotSupported;
    VideoDeviceEntry entry;
    if (m_factory.info(m_param.captureDevice, &entry) != VideoDeviceStatus::Success
        || entry.direction != VideoDirection::Capture)
        return VideoDeviceStatus::SystemError;
    m_capture = std::make_unique<Capture>();
    m_capture->engine = &m_factory.engine();
    m_capture->tap = ms_factory_create_filter_from_desc(m_factory.engine().factory(), &tapDesc);
    m_capture->ticker = ms_ticker_new();
    if (!m_capture->tap || !m_capture->ticker) {
        m_capture.reset();
        return VideoDeviceStatus::NoMemory;
    }
    auto* tap = static_cast<TapState*>(m_capture->tap->data);
    tap->stream = this;
    tap->take = [this](const CameraPicture& picture) { onPicture(picture); };
    // Clock ticks per picture, multiplied before dividing to keep fractions of a rate exact: a
    // clock of 90000 at 30000/1001 pictures a second gives 3003.
    m_tsIncrement = unsigned(m_param.clockRate * format.fpsDen / format.fpsNum);
    // Our cameras turn their pictures upright themselves: orientation is supported.
    m_preset = capturePresetFor(format.width, format.height, true);
    const std::vector<stack::VideoDeviceInfo> devices = m_factory.engine().videoDevices();
    // The factory's index is not the engine's, as refresh() may leave devices out, so the camera
    // is found again by its string id. With no match cam stays null and open() fails.
    MSWebCam* cam = nullptr;
    for (const auto& device : devices)
        if (MSWebCam* c = m_factory.engine().rawCamera(device.index);
            c && entry.uniqueId == ms_web_cam_get_string_id(c))
            cam = c;
    if (!m_capture->open(cam, presetPicture(m_preset), float(format.fpsNum) / float(format.fpsDen))) {
        LOGE("Video device: camera %@ does not open", QString::fromUtf8(entry.uniqueId));
        m_capture.reset();
        return VideoDeviceStatus::SystemError;
    }
    m_frameWidth = format.width;
    m_frameHeight = format.height;
    // Allocated once and used again for each picture; its size is the capacity
    // convertCameraPicture() checks against.
    m_buffer = QByteArray(kCaptureBufferBytes, '\0');
    if (!m_param.withPreview)
        return VideoDeviceStatus::Success;
    return placedAsAsked(onGuiThread([this] {
        m_preview = new CameraPreview(nullptr, m_frameHeight, m_frameWidth);
        m_preview->setGeometry(10, 10, 80, 90);
        m_hadPreview = true;
        return VideoDeviceStatus::Success;
    }));
}

// Applies the position and hidden state asked for in the flags, once the view exists. A failed
// creation is passed through, whereas a failed placement does not fail the stream.
VideoDeviceStatus VideoDeviceStream::placedAsAsked(VideoDeviceStatus made)
{
    if (made != VideoDeviceStatus::Success)
        return made;
    if (m_param.flags & kCapOutputPosition)
        (void)setCap(kCapOutputPosition, m_param.windowPosition);
    if (m_param.flags & kCapOutputHide)
        (void)setCap(kCapOutputHide, m_param.windowHidden);
    return VideoDeviceStatus::Success;
}

VideoDeviceStatus VideoDeviceStream::initRender()
{
    const VideoFormat& format = m_param.format;
    if (format.id != kFormatI420)
        return VideoDeviceStatus::BadFormat;
    m_frameWidth = format.width;
    m_frameHeight = format.height;
    return placedAsAsked(onGuiThread([this] {
        QWidget* parent = (m_param.flags & kCapOutputWindow) ? m_param.window.data() : nullptr;
        // Made at the parent's size, and placed into it only by the output-window capability.
        m_host = makeRenderHostView(nullptr);
        if (!m_host)
            return VideoDeviceStatus::NotSupported;
        m_host->resize(parent ? parent->size() : QSize(m_frameWidth, m_frameHeight));
        // A display already there is kept and only given its size and screen again.
        if (!m_display)
            m_display = std::make_shared<VideoFrameDisplay>();
        m_display->setW(unsigned(m_frameWidth));
        m_display->setH(unsigned(m_frameHeight));
        m_display->setupScreenOnView(m_host);
        // Paused until start() connects the display link and lets it run.
        m_display->setPauseOnDisplayLink(true);
        return VideoDeviceStatus::Success;
    }));
}

QWidget* VideoDeviceStream::hostView() const { return m_host.data(); }

CameraPreview* VideoDeviceStream::previewView() const { return m_preview.data(); }

// The host view of a render stream, else the preview of a capture stream, else null.
QWidget* VideoDeviceStream::viewForCaps() const
{
    if (m_host)
        return m_host.data();
    return m_preview.data();
}

VideoDeviceStatus VideoDeviceStream::getCap(unsigned cap, QVariant* value) const
{
    if (!value)
        return VideoDeviceStatus::InvalidArgument;
    // The switch below answers what needs no look into the widget and turns unknown capabilities
    // away. What is left reads the widget's state, so it goes through the GUI thread and needs a
    // view.
    QWidget* view = viewForCaps();
    switch (cap) {
    case kCapOutputWindow: *value = QVariant::fromValue(static_cast<QObject*>(view)); return VideoDeviceStatus::Success;
    case kCapInputPreview: *value = true; return VideoDeviceStatus::Success;
    case kCapOutputResize:
    case kCapOutputPosition:
    case kCapOutputHide:
    case kCapOutputWindowFlags: break;
    default: return VideoDeviceStatus::InvalidCapability;
    }
    if (!view)
        return VideoDeviceStatus::InvalidCapability;
    return onGuiThread([&] {
        switch (cap) {
        case kCapOutputResize: *value = view->size(); break;
        case kCapOutputPosition: *value = view->pos(); break;
        case kCapOutputHide: *value = view->isHidden(); break;
        // Only the window flags get here. The caller's own bits are taken from value, the border
        // is added and resizing removed; without a preview there is no answer.
        default:
            if (!m_preview)
                return VideoDeviceStatus::InvalidCapability;
            *value = (value->toUInt() | kWindowBorder) & ~kWindowResizable;
        }
        return VideoDeviceStatus::Success;
    });
}

// Some capabilities are accepted without changing anything: input scale and preview, a resize
// (only logged), the output window on a capture stream and a camera switch on a render stream.
// Window flags are refused on a render stream.
VideoDeviceStatus VideoDeviceStream::setCap(unsigned cap, const QVariant& value)
{
    const bool capture = m_param.direction == VideoDirection::Capture;
    switch (cap) {
    case kCapFormat: return setFormatCap(value.toSize());
    case kCapInputScale:
    case kCapInputPreview: return VideoDeviceStatus::Success;
    case kCapOutputWindow: return capture ? VideoDeviceStatus::Success : setOutputWindowCap(value);
    case kCapOutputResize: {
        const QSize size = value.toSize();
        LOGI("PJMEDIA_VID_DEV_CAP_OUTPUT_RESIZE %dx%d  (%@,%@)", size.width(), size.height(), hostViewName(),
             previewViewName());
        return VideoDeviceStatus::Success;
    }
    case kCapOutputPosition:
    case kCapOutputHide: return placeViewCap(cap, value, capture);
    case kCapSwitch: return capture ? switchCamera(value.toInt()) : VideoDeviceStatus::Success;
    case kCapOutputWindowFlags:
        return capture ? setWindowFlagsCap(value.toUInt()) : VideoDeviceStatus::InvalidCapability;
    default: return VideoDeviceStatus::InvalidCapability;
    }
}

QString VideoDeviceStream::hostViewName() const
{
    return m_host ? QStringLiteral("host view") : QStringLiteral("none");
}

QString VideoDeviceStream::previewViewName() const
{
    return m_preview ? QStringLiteral("preview") : QStringLiteral("none");
}

VideoDeviceStatus VideoDeviceStream::setFormatCap(const QSize& size)
{
    LOGI("PJMEDIA_VID_DEV_CAP_FORMAT %dx%d (%@,%@)", size.width(), size.height(), hostViewName(), previewViewName());
    if (m_display) {
        // A value that is no size arrives as -1 x -1; turned to unsigned without the clamp it
        // would become 4294967295.
        m_display->setW(unsigned(std::max(0, size.width())));
        m_display->setH(unsigned(std::max(0, size.height())));
    }
    return VideoDeviceStatus::Success;
}

VideoDeviceStatus VideoDeviceStream::setOutputWindowCap(const QVariant& value)
{
    return onGuiThread([this, value] {
        auto* window = qobject_cast<QWidget*>(value.value<QObject*>());
        // An empty value falls back to the window given when the stream was made.
        if (!window)
            window = m_param.window.data();
        if (window && m_host) {
            m_host->setParent(window);
            m_host->setGeometry(window->rect());
            // setParent() hides a widget, so it has to be shown again.
            m_host->show();
        }
        return VideoDeviceStatus::Success;
    });
}

VideoDeviceStatus VideoDeviceStream::placeViewCap(unsigned cap, const QVariant& value, bool capture)
{
    return onGuiThread([this, cap, value, capture] {
        // Strictly by direction: unlike viewForCaps(), this does not fall back from one view to
        // the other.
        QWidget* view = capture ? static_cast<QWidget*>(m_preview.data()) : m_host.data();
        if (!view)
            return VideoDeviceStatus::InvalidCapability;
        if (cap == kCapOutputPosition)
            view->move(value.toPoint());
        else
            view->setHidden(value.toBool());
        return VideoDeviceStatus::Success;
    });
}

VideoDeviceStatus VideoDeviceStream::setWindowFlagsCap(unsigned flags)
{
    // Without the border bit nothing changes; a border set earlier is not taken away.
    if (!(flags & kWindowBorder))
        return VideoDeviceStatus::Success;
    return onGuiThread([this] {
        if (m_preview)
            m_preview->setProperty("bordered", true);
        return VideoDeviceStatus::Success;
    });
}

// Changes the camera under a stream that may be running: detach, drop the old reader, open the new
// one, attach again if it was attached. The preset and the frame size stay, so the callback keeps
// getting frames of the same size. An unknown target is refused before the current camera is
// touched.
VideoDeviceStatus VideoDeviceStream::switchCamera(int target)
{
    VideoDeviceEntry entry;
    if (m_factory.info(target, &entry) != VideoDeviceStatus::Success)
        return VideoDeviceStatus::InvalidArgument;
    if (!m_capture)
        return VideoDeviceStatus::Success;
    const bool wasAttached = m_capture->attached;
    m_capture->detach();
    m_capture->dropReader();
    MSWebCam* cam = nullptr;
    for (const auto& device : m_factory.engine().videoDevices())
        if (MSWebCam* c = m_factory.engine().rawCamera(device.index);
            c && entry.uniqueId == ms_web_cam_get_string_id(c))
            cam = c;
    VideoDeviceStatus status = VideoDeviceStatus::Success;
    // Without its camera the stream delivers nothing until a later switch succeeds.
    if (!m_capture->open(cam, presetPicture(m_preset), float(m_param.format.fpsNum) / float(m_param.format.fpsDen))) {
        LOGE("Video device: cannot switch to camera %@", QString::fromUtf8(entry.uniqueId));
        status = VideoDeviceStatus::SystemError;
    } else if (wasAttached) {
        // A stream that was not running keeps its new reader detached until start().
        m_capture->attached = ms_ticker_attach(m_capture->ticker, m_capture->reader) == 0;
    }
    m_param.captureDevice = target;
    return status;
}

// May be called again while running: an attached graph is not attached twice. After a failed
// switch there is no reader, and the answer is NotReady.
VideoDeviceStatus VideoDeviceStream::start()
{
    if (m_param.direction == VideoDirection::Capture && m_capture) {
        if (!m_capture->attached && m_capture->reader)
            m_capture->attached = ms_ticker_attach(m_capture->ticker, m_capture->reader) == 0;
        if (!m_capture->attached)
            return VideoDeviceStatus::NotReady;
        // Set after attaching. A picture arriving in between is dropped in onPicture() and counts
        // as a stop confirmation, which stop() clears before it waits.
        m_running = true;
    } else if (m_param.direction == VideoDirection::Render && m_display) {
        m_display->connectDisplayLink();
        m_display->setPauseOnDisplayLink(false);
    }
    return VideoDeviceStatus::Success;
}

VideoDeviceStatus VideoDeviceStream::stop()
{
    if (m_param.direction == VideoDirection::Capture && m_capture) {
        {
            std::lock_guard guard(m_stopLock);
            // Cleared before m_running goes false. The other way round, a picture coming in
            // between could confirm first, the confirmation would be wiped, and the wait would run
            // its full time.
            m_stopAcknowledged = false;
        }
        // exchange() lets a single caller see true, so a stop on a stream that is not running does
        // not wait for a picture.
        const bool wasRunning = m_running.exchange(false);
        // A stopped stream has no preview any more; a later start runs without one.
        if (m_hadPreview)
            (void)onGuiThread([this] {
                delete m_preview.data();
                return VideoDeviceStatus::Success;
            });
        m_hadPreview = false;
        if (wasRunning) {
            // The picture queue confirms with its next picture, which it no longer passes on.
            const auto began = std::chrono::steady_clock::now();
            std::unique_lock lock(m_stopLock);
            // The predicate covers a confirmation that came before the wait began. A camera that
            // delivers nothing more ends the wait after 510 ms, and the graph is detached either
            // way.
            m_stopWake.wait_for(lock, kStopRounds * kStopRound, [this] { return m_stopAcknowledged; });
            m_lastStopWait
                = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                          .count());
        }
        m_capture->detach();
    } else if (m_param.direction == VideoDirection::Render && m_display) {
        m_display->setPauseOnDisplayLink(true);
        m_display->disconnectDisplayLink();
    }
    return VideoDeviceStatus::Success;
}

// Without a display, as on a capture stream, the frame is dropped and the answer is still Success.
VideoDeviceStatus VideoDeviceStream::putFrame(const QByteArray& i420, int width, int height)
{
    if (m_display)
        m_display->deliverFrame(i420, width, height);
    return VideoDeviceStatus::Success;
}

void VideoDeviceStream::orientationChanged(int orientation)
{
    // Shared with onPicture(), which reads the rotation on the ticker's thread.
    std::lock_guard guard(m_orientationLock);
    m_orientation.update(orientation, false);
}

// Called through the tap for each camera picture. A stopped stream confirms the stop and drops the
// picture; otherwise the picture is turned by the current rotation, converted into m_buffer and
// copied into a frame for the callback.
void VideoDeviceStream::onPicture(const CameraPicture& picture)
{
    if (!m_running) {
        std::lock_guard guard(m_stopLock);
        m_stopAcknowledged = true;
        m_stopWake.notify_all();
        return;
    }
    int rotation = 0;
    {
        std::lock_guard guard(m_orientationLock);
        if (m_firstPicture) {
            m_firstPicture = false;
            // The first picture asks the factory how the device is held, and forces the update so
            // that the rotation is set even if the orientation seems unchanged. Later changes come
            // through orientationChanged().
            m_orientation.update(m_factory.orientation(), true);
        }
        rotation = m_orientation.rotation;
    }
    auto* out = reinterpret_cast<uint8_t*>(m_buffer.data());
    if (!convertCameraPicture(picture, m_frameWidth, m_frameHeight, rotation, out, size_t(m_buffer.size()))) {
        // Logged for the first dropped picture only, so that a camera with an unsuitable size does
        // not fill the log.
        if (m_dropped++ == 0)
            LOGW("Video device: a %dx%d camera picture does not give a %dx%d frame at %d degrees: dropped",
                 picture.width, picture.height, m_frameWidth, m_frameHeight, rotation);
        return; // without a timestamp step
    }
    stack::VideoFrame frame;
    frame.width = m_frameWidth;
    frame.height = m_frameHeight;
    frame.local = true;
    // A deep copy, because m_buffer is overwritten by the next picture. The length is that of the
    // I420 frame, 38016 bytes for 176 x 144, not of the whole buffer.
    frame.i420 = QByteArray(m_buffer.constData(),
                            qsizetype(m_frameWidth) * m_frameHeight
                                + 2 * qsizetype((m_frameWidth + 1) / 2) * ((m_frameHeight + 1) / 2));
    // Counts delivered frames, so a dropped picture leaves no gap in the numbers.
    const quint64 timestamp = m_timestamp++;
    if (m_callback)
        m_callback(frame, timestamp);
}

// The factory.

VideoDeviceFactory::VideoDeviceFactory(stack::MediaEngine& engine, std::function<int()> frameRate)
    : m_engine(engine)
    , m_frameRate(frameRate ? std::move(frameRate) : [] { return 15; })
    , m_orientation([] { return 1; })
{
}

VideoDeviceFactory::~VideoDeviceFactory() = default;

// Builds the new list without holding the lock and then swaps it in whole, so that other threads
// see either the old list or the new one.
VideoDeviceStatus VideoDeviceFactory::refresh()
{
    const VideoFormat format{kFormatI420, 176, 144, m_frameRate(), 1};
    QList<VideoDeviceEntry> devices;
    VideoDeviceEntry renderer;
    for (const stack::VideoDeviceInfo& device : m_engine.videoDevices()) {
        VideoDeviceEntry entry;
        // The position in this list, not the engine's index. If the second of three devices is
        // left out below, the third gets id 1.
        entry.id = int(devices.size());
        entry.name = cutUtf8(device.name.toUtf8(), 63);
        entry.driver = cutUtf8(device.driver.toUtf8(), 31);
        entry.formats = {format};
        if (device.render) {
            entry.direction = VideoDirection::Render;
            entry.caps = kRendererCaps;
        } else if (MSWebCam* cam = m_engine.rawCamera(device.index)) {
            entry.direction = VideoDirection::Capture;
            entry.hasCallback = true;
            entry.caps = kCameraCaps;
            entry.uniqueId = cutUtf8(QByteArray(ms_web_cam_get_string_id(cam)), 191);
        } else {
            // Neither a renderer nor a camera the engine can hand out: it gets no entry.
            continue;
        }
        devices.append(entry);
    }
    std::lock_guard guard(m_lock);
    m_devices = devices;
    return VideoDeviceStatus::Success;
}

unsigned VideoDeviceFactory::count() const
{
    std::lock_guard guard(m_lock);
    return unsigned(m_devices.size());
}

// Copies the entry under the lock, so the caller's copy stays usable after a refresh(). A null out
// just tests whether the index exists.
VideoDeviceStatus VideoDeviceFactory::info(int index, VideoDeviceEntry* out) const
{
    std::lock_guard guard(m_lock);
    if (index < 0 || index >= m_devices.size())
        return VideoDeviceStatus::InvalidDevice;
    if (out)
        *out = m_devices.at(index);
    return VideoDeviceStatus::Success;
}

// Fills in a parameter block that createStream() accepts once the caller has adjusted it. A bad
// index leaves out untouched; after that check it is reset, so old values do not survive.
VideoDeviceStatus VideoDeviceFactory::defaultParam(int index, VideoDeviceParam* out) const
{
    VideoDeviceEntry entry;
    if (const VideoDeviceStatus s = info(index, &entry); s != VideoDeviceStatus::Success)
        return s;
    if (!out)
        return VideoDeviceStatus::InvalidArgument;
    *out = VideoDeviceParam();
    if (entry.direction == VideoDirection::Capture) {
        out->direction = VideoDirection::Capture;
        out->captureDevice = index;
        out->renderDevice = kNoDevice;
        out->nativePreview = true;
    } else if (entry.direction == VideoDirection::Render) {
        out->direction = VideoDirection::Render;
        out->renderDevice = index;
        out->captureDevice = kNoDevice;
    } else {
        return VideoDeviceStatus::InvalidDevice;
    }
    out->flags = kCapFormat;
    out->clockRate = kClockRate;
    // value(0) gives an empty format for an empty list, where at(0) would assert.
    out->format = entry.formats.value(0);
    return VideoDeviceStatus::Success;
}

VideoDeviceStatus VideoDeviceFactory::createStream(VideoDeviceParam* param, VideoDeviceStream::CaptureCallback callback,
                                                   std::unique_ptr<VideoDeviceStream>* out)
{
    // Emptied first, so that after a failure the caller does not hold an older stream.
    if (out)
        out->reset();
    if (!param || !out || (param->direction != VideoDirection::Capture && param->direction != VideoDirection::Render))
        return VideoDeviceStatus::InvalidArgument;
    if (param->format.id != kFormatI420)
        return VideoDeviceStatus::BadFormat;
    // The capture buffer holds one 640 x 480 picture, upright or sideways.
    const bool fits = (param->format.width <= kMaxCaptureWidth && param->format.height <= kMaxCaptureHeight)
        || (param->format.width <= kMaxCaptureHeight && param->format.height <= kMaxCaptureWidth);
    // 480 x 640 passes as the sideways case, while 500 x 500 fits neither way and is refused.
    // Render streams do not use the buffer and have no such limit.
    if (param->direction == VideoDirection::Capture && !fits) {
        LOGE("Video device: a capture stream of %dx%d is larger than 640x480", param->format.width,
             param->format.height);
        return VideoDeviceStatus::InvalidArgument;
    }
    // The stream refers back to this factory for devices and orientation, so the factory has to
    // outlive it.
    std::unique_ptr<VideoDeviceStream> stream(new VideoDeviceStream(*this, *param, std::move(callback)));
    const VideoDeviceStatus status
        = param->direction == VideoDirection::Capture ? stream->initCapture() : stream->initRender();
    if (status != VideoDeviceStatus::Success)
        return status; // the stream goes, with whatever it had made
    *param = stream->param();
    *out = std::move(stream);
    return VideoDeviceStatus::Success;
}

void VideoDeviceFactory::setOrientationSource(OrientationSource source)
{
    std::lock_guard guard(m_lock);
    // An empty source brings back the constant 1, which stands for no rotation.
    m_orientation = source ? std::move(source) : [] { return 1; };
}

int VideoDeviceFactory::orientation() const
{
    OrientationSource source;
    {
        std::lock_guard guard(m_lock);
        // Copied under the lock and called without it, so a source may itself use the factory, and
        // a slow one does not hold up the device list.
        source = m_orientation;
    }
    return source();
}

} // namespace media::ui
