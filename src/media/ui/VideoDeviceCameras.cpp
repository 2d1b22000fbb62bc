/*
 * Offers the device's cameras to the media engine as mediastreamer2 webcams, whose reader filter
 * takes its pictures from a VideoDeviceStream. An installer run with an engine makes one device
 * factory, shared by all the webcams it adds and by the readers they create. A reader opens its
 * stream in preprocess, drains a small locked queue into its output on each tick, and closes the
 * stream in postprocess. The stream's callback fills that queue on the capture ticker's thread, so
 * the queue is where the two tickers meet.
 */
#include "media/ui/VideoDeviceCameras.h"

#include "core/Log.h"
#include "media/ui/VideoDevice.h"
#include "sip/CodecPolicy.h"
#include "stack/CodecInstallers.h"
#include "stack/MediaEngine.h"
#include "stack/VideoFilters.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msticker.h>
#include <mediastreamer2/msvideo.h>
#include <mediastreamer2/mswebcam.h>

#include <deque>
#include <memory>
#include <mutex>

namespace media::ui {

namespace {

// Adding and removing the installer must use the same name.
const QString kInstallerName = QStringLiteral("video device");

// What a stand-in camera carries: the engine's device and the camera's index in it.
struct StandIn {
    std::shared_ptr<VideoDeviceFactory> device;
    int index = -1;
};

// The reader of a stand-in: a capture stream of the device, its pictures queued for the call's
// ticker.
struct SourceState {
    // Declared ahead of the stream, so it is destroyed after it: the stream keeps only a plain
    // reference to its factory.
    std::shared_ptr<VideoDeviceFactory> device;
    int index = -1;
    MSVideoSize size{MS_VIDEO_SIZE_QCIF_W, MS_VIDEO_SIZE_QCIF_H};
    float fps = 15;
    std::unique_ptr<VideoDeviceStream> stream;
    std::mutex lock;
    // Guarded by the lock. With a third picture the oldest is dropped, so a slow call ticker loses
    // pictures instead of building up delay.
    std::deque<stack::VideoFrame> pictures; // newest last, at most two
};

SourceState* sourceOf(MSFilter* f) { return static_cast<SourceState*>(f->data); }

void sourceInit(MSFilter* f) { f->data = new SourceState; }
void sourceUninit(MSFilter* f) { delete sourceOf(f); }

void sourcePreprocess(MSFilter* f)
{
    SourceState* s = sourceOf(f);
    if (!s->device)
        return;
    VideoDeviceParam param;
    if (s->device->defaultParam(s->index, &param) != VideoDeviceStatus::Success)
        return;
    param.withPreview = false;
    param.format.width = s->size.width;
    param.format.height = s->size.height;
    // Rounds to the nearest whole rate, so 29.97 becomes 30. Size and rate are read only here; a
    // later change waits for the next preprocess.
    param.format.fpsNum = std::max(1, int(s->fps + 0.5f));
    const VideoDeviceStatus status = s->device->createStream(
        &param,
        [s](const stack::VideoFrame& frame, quint64) {
            std::lock_guard guard(s->lock);
            s->pictures.push_back(frame);
            while (s->pictures.size() > 2)
                s->pictures.pop_front();
        },
        &s->stream);
    // The order matters: after a failed createStream the stream is null and start must not be
    // reached. On failure the reader stays in place and process finds an empty queue.
    if (status != VideoDeviceStatus::Success || s->stream->start() != VideoDeviceStatus::Success) {
        LOGE("Video device: camera %d gives the call no pictures (%d)", s->index, int(status));
        s->stream.reset();
        return;
    }
    const QSize picture = presetPicture(s->stream->preset());
    LOGI("Video device: camera %d sends %dx%d cut from %dx%d", s->index, s->size.width, s->size.height, picture.width(),
         picture.height());
}

void sourceProcess(MSFilter* f)
{
    SourceState* s = sourceOf(f);
    std::deque<stack::VideoFrame> ready;
    {
        std::lock_guard guard(s->lock);
        // Swapping keeps the lock short, so the capture thread never waits while messages are
        // built.
        ready.swap(s->pictures);
    }
    for (const stack::VideoFrame& frame : ready) {
        mblk_t* m = stack::newPictureMessage(frame.i420.constData(), frame.width, frame.height);
        // Ticker time is in milliseconds and video runs at 90 kHz, so 40 ms gives 3600. The
        // stream's own timestamp is not used.
        mblk_set_timestamp_info(m, uint32_t(f->ticker->time * 90));
        ms_queue_put(f->outputs[0], m);
    }
}

void sourcePostprocess(MSFilter* f)
{
    SourceState* s = sourceOf(f);
    // Done without the lock, since stopping waits for the capture side, which may itself be
    // waiting for the lock in the callback. Once the stream is gone nothing can refill the queue
    // after the clear.
    s->stream.reset(); // stops first
    std::lock_guard guard(s->lock);
    s->pictures.clear();
}

// The stream's size within the device's bound; larger asks are served at 640 x 480.
int sourceSetSize(MSFilter* f, void* arg)
{
    MSVideoSize size = *static_cast<MSVideoSize*>(arg);
    // Either orientation may fill the buffer: 480x640 fits, while 500x500 passes neither test and
    // becomes 640x480.
    const bool fits = (size.width <= kMaxCaptureWidth && size.height <= kMaxCaptureHeight)
        || (size.width <= kMaxCaptureHeight && size.height <= kMaxCaptureWidth);
    // Tested before the replacement, so 1x2000 is refused and the earlier size stays.
    if (size.width < 2 || size.height < 2)
        return -1;
    if (!fits)
        size = MSVideoSize{kMaxCaptureWidth, kMaxCaptureHeight};
    sourceOf(f)->size = size;
    return 0;
}
int sourceGetSize(MSFilter* f, void* arg)
{
    *static_cast<MSVideoSize*>(arg) = sourceOf(f)->size;
    return 0;
}
int sourceSetFps(MSFilter* f, void* arg)
{
    const float fps = *static_cast<float*>(arg);
    if (fps < 1 || fps > 60)
        return -1;
    sourceOf(f)->fps = fps;
    return 0;
}
int sourceGetFps(MSFilter* f, void* arg)
{
    *static_cast<float*>(arg) = sourceOf(f)->fps;
    return 0;
}
int sourceGetPixFmt(MSFilter*, void* arg)
{
    *static_cast<MSPixFmt*>(arg) = MS_YUV420P;
    return 0;
}

// The zero entry ends the table.
MSFilterMethod sourceMethods[] = {{MS_FILTER_SET_VIDEO_SIZE, sourceSetSize}, {MS_FILTER_GET_VIDEO_SIZE, sourceGetSize},
                                  {MS_FILTER_SET_FPS, sourceSetFps},         {MS_FILTER_GET_FPS, sourceGetFps},
                                  {MS_FILTER_GET_PIX_FMT, sourceGetPixFmt},  {0, nullptr}};

MSFilterDesc sourceDesc = {MS_FILTER_PLUGIN_ID,
                           "SoftphoneDeviceCamera",
                           "A camera through the video device",
                           MS_FILTER_OTHER,
                           nullptr,
                           0,
                           1,
                           sourceInit,
                           sourcePreprocess,
                           sourceProcess,
                           sourcePostprocess,
                           sourceUninit,
                           sourceMethods,
                           0};

MSFilter* createStandInReader(MSWebCam* cam)
{
    // Creating the filter runs sourceInit, so its state exists before the device and index are
    // filled in.
    MSFilter* f = ms_factory_create_filter_from_desc(ms_web_cam_get_factory(cam), &sourceDesc);
    const auto* standIn = static_cast<StandIn*>(cam->data);
    if (f && standIn) {
        sourceOf(f)->device = standIn->device;
        sourceOf(f)->index = standIn->index;
    }
    return f;
}

void uninitStandIn(MSWebCam* cam)
{
    // Readers already created hold their own share of the device, so it outlives this.
    delete static_cast<StandIn*>(cam->data);
    cam->data = nullptr;
}

MSWebCamDesc standInDesc
    = {stack::MediaEngine::kCameraStandInDriver, nullptr, nullptr, createStandInReader, uninitStandIn, nullptr};

void addStandIns(stack::MediaEngine& engine)
{
    auto device = std::make_shared<VideoDeviceFactory>(engine, [] { return sip::CodecPolicy::getFPSrate(); });
    if (device->init() != VideoDeviceStatus::Success)
        return;
    // The device index is kept, not renumbered: with a renderer at 0, the first camera would still
    // be 1.
    for (int index = 0; index < int(device->count()); ++index) {
        VideoDeviceEntry entry;
        if (device->info(index, &entry) != VideoDeviceStatus::Success || entry.direction != VideoDirection::Capture)
            continue;
        MSWebCam* cam = ms_web_cam_new(&standInDesc);
        // A copy, because the entry ends with this pass and mediastreamer2 frees the name with the
        // camera.
        cam->name = ms_strdup(entry.name.constData());
        cam->data = new StandIn{device, index};
        ms_web_cam_manager_add_cam(ms_factory_get_web_cam_manager(engine.factory()), cam);
        engine.setCameraStandIn(index, cam);
    }
}

} // namespace

void installVideoDevice() { stack::addCodecInstaller(kInstallerName, addStandIns); }

void uninstallVideoDevice() { stack::removeCodecInstaller(kInstallerName); }

} // namespace media::ui
