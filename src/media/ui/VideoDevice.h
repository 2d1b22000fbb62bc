#pragma once
// The phone's video device: one renderer and every camera of the media engine (a V4L2 camera
// through mediastreamer2, our test pattern where there is none), listed with their formats, and
// their streams. A capture stream runs the camera's reader on a ticker of its own; each picture is
// cropped around its centre, rotated to the phone's orientation and converted to I420 in one pass
// (libyuv) into a buffer made once per stream, and handed to the capture callback. A render
// stream hands I420 pictures to a VideoFrameDisplay drawn in a black host view. Steps that touch
// widgets run on the GUI thread while the calling thread waits, with a deadline. Every operation
// answers a VideoDeviceStatus.
#include "stack/VideoTypes.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QWidget;

namespace stack {
class MediaEngine;
}

namespace media::ui {

class CameraPreview;
class VideoFrameDisplay;

enum class VideoDeviceStatus : int {
    Success = 0,
    InvalidArgument = 70004, // missing argument, bad parameters, unknown switch target
    NoMemory = 70007, // stream or capture session not made
    NotSupported = 70012, // no video format detail; no render host view
    SystemError = 520002, // camera not found or not opened
    InvalidDevice = 520004, // device index out of range
    NotReady = 520007, // capture not running after start; the GUI thread did not answer in time
    InvalidCapability = 520008,
    BadFormat = 520010, // not I420
};

enum class VideoDirection : int { None = 0, Capture = 1, Render = 2 };

// Capability codes, as bits of a mask.
enum VideoCapability : unsigned {
    kCapFormat = 1,
    kCapInputScale = 2,
    kCapOutputWindow = 4,
    kCapOutputResize = 8,
    kCapOutputPosition = 16,
    kCapOutputHide = 32,
    kCapInputPreview = 64,
    kCapSwitch = 256,
    kCapOutputWindowFlags = 512,
};
constexpr unsigned kRendererCaps = kCapOutputWindow;
constexpr unsigned kCameraCaps
    = kCapFormat | kCapOutputWindow | kCapOutputResize | kCapInputPreview | kCapSwitch | kCapOutputWindowFlags; // 845

constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kFormatI420 = fourcc('I', '4', '2', '0');
constexpr int kNoDevice = -3;
constexpr int kClockRate = 90000;
// Every capture stream's buffer holds one I420 picture of this size; no stream may be larger.
constexpr int kMaxCaptureWidth = 640;
constexpr int kMaxCaptureHeight = 480;
constexpr int kCaptureBufferBytes = kMaxCaptureWidth * kMaxCaptureHeight * 3 / 2; // 460800

struct VideoFormat {
    uint32_t id = kFormatI420;
    int width = 176;
    int height = 144;
    int fpsNum = 15;
    int fpsDen = 1;
    bool operator==(const VideoFormat&) const = default;
};

struct VideoDeviceEntry {
    int id = -1;
    QByteArray name; // at most 63 bytes of UTF-8
    QByteArray driver;
    VideoDirection direction = VideoDirection::None;
    bool hasCallback = false;
    unsigned caps = 0;
    QList<VideoFormat> formats;
    QByteArray uniqueId; // the camera's engine id, at most 191 bytes; empty for the renderer
};

struct VideoDeviceParam {
    VideoDirection direction = VideoDirection::None;
    int captureDevice = kNoDevice;
    int renderDevice = kNoDevice;
    int clockRate = kClockRate;
    unsigned flags = 0; // the capabilities below that the parameters carry
    VideoFormat format;
    QPointer<QWidget> window; // output window
    QPoint windowPosition; // output position
    bool windowHidden = false; // output hide
    bool nativePreview = false;
    unsigned windowFlags = 0;
    // A capture stream's own preview view; a call's camera goes without (the call shows its
    // preview pictures itself), and then no step waits for the GUI thread.
    bool withPreview = true;
};

// Bit 0 of the output window flags: a border; bit 1: resizable.
constexpr unsigned kWindowBorder = 1;
constexpr unsigned kWindowResizable = 2;

// What the camera session is asked for, by the stream's size.
enum class CapturePreset { Low, Medium, P352x288, P640x480 };
CapturePreset presetForSize(int width, int height, bool orientationSupported);
// The picture a preset delivers.
QSize presetPicture(CapturePreset preset);
// The preset for the size, raised to the first whose picture holds the stream's crop, so that
// the crop always lies inside the camera picture.
CapturePreset capturePresetFor(int width, int height, bool orientationSupported);

// Phone orientation (0 unknown, 1 portrait, 2 upside down, 3 landscape left, 4 landscape right,
// 5 face up, 6 face down) to the clockwise rotation of camera pictures.
struct OrientationState {
    int previous = -1;
    int rotation = 0; // 0, 90, 180, 270
    int code = 0; // 1-4
    // False when nothing changed.
    bool update(int orientation, bool forced);
};

// A camera picture as it arrives.
struct CameraPicture {
    const uint8_t* data = nullptr;
    size_t size = 0;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0; // of the first plane; 0: no padding
    uint32_t format = kFormatI420; // I420, NV12, YUY2 or MJPG (libyuv's codes)
    // I420 pictures of the engine come as three planes that need not be contiguous.
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
};

struct CropPlan {
    int x = 0, y = 0, width = 0, height = 0;
    int sourceWidth = 0, sourceHeight = 0;
};
// The centred crop of a picture for a frame of that size and rotation (90 and 270 swap the
// crop's sides); rows padded beyond the width move the crop left by the padding, never below 0.
CropPlan cropFor(const CameraPicture& picture, int frameWidth, int frameHeight, int rotation);
// Crops, rotates and converts into `out` (a frameWidth x frameHeight I420 picture, `capacity`
// bytes); false, with nothing read past the picture nor written past `out`, when it cannot.
bool convertCameraPicture(const CameraPicture& picture, int frameWidth, int frameHeight, int rotation, uint8_t* out,
                          size_t capacity);

class VideoDeviceFactory;

class VideoDeviceStream {
public:
    // Called on the capture ticker's thread with each converted picture (preview too).
    using CaptureCallback = std::function<void(const stack::VideoFrame& frame, quint64 timestamp)>;

    ~VideoDeviceStream();
    VideoDeviceStream(const VideoDeviceStream&) = delete;
    VideoDeviceStream& operator=(const VideoDeviceStream&) = delete;

    const VideoDeviceParam& param() const { return m_param; }
    VideoDeviceStatus getCap(unsigned cap, QVariant* value) const;
    VideoDeviceStatus setCap(unsigned cap, const QVariant& value);
    VideoDeviceStatus start();
    VideoDeviceStatus stop();
    // Render streams: the picture goes to the display.
    VideoDeviceStatus putFrame(const QByteArray& i420, int width, int height);

    bool captureRunning() const { return m_running.load(); }
    CapturePreset preset() const { return m_preset; }
    QSize frameSize() const { return {m_frameWidth, m_frameHeight}; }
    int rotation() const { return m_orientation.rotation; }
    quint64 capturedFrames() const { return m_timestamp.load(); }
    quint64 droppedFrames() const { return m_dropped.load(); }
    // The timestamp step of one picture at the clock rate (90000 / 15 = 6000).
    unsigned timestampIncrement() const { return m_tsIncrement; }
    // How long the last stop waited for the capture side to confirm, in milliseconds.
    int lastStopWaitMs() const { return m_lastStopWait; }
    // The views: the render host view, the camera preview (capture only, until the first stop).
    QWidget* hostView() const;
    CameraPreview* previewView() const;
    VideoFrameDisplay* display() const { return m_display.get(); }
    // The phone turned (GUI thread); a capture stream takes the new rotation from its next picture.
    void orientationChanged(int orientation);

private:
    friend class VideoDeviceFactory;
    struct Capture;
    VideoDeviceStream(VideoDeviceFactory& factory, const VideoDeviceParam& param, CaptureCallback callback);
    VideoDeviceStatus initCapture();
    VideoDeviceStatus initRender();
    // After the views are made: the position and hiding the parameters carry.
    VideoDeviceStatus placedAsAsked(VideoDeviceStatus made);
    VideoDeviceStatus switchCamera(int target);
    // The capabilities that setCap() hands on, by what they change.
    VideoDeviceStatus setFormatCap(const QSize& size);
    VideoDeviceStatus setOutputWindowCap(const QVariant& value);
    VideoDeviceStatus placeViewCap(unsigned cap, const QVariant& value, bool capture);
    VideoDeviceStatus setWindowFlagsCap(unsigned flags);
    // Which views there are, as the capability log lines name them.
    QString hostViewName() const;
    QString previewViewName() const;
    void onPicture(const CameraPicture& picture);
    QWidget* viewForCaps() const;
    void destroyViews();

    VideoDeviceFactory& m_factory;
    VideoDeviceParam m_param;
    CaptureCallback m_callback;
    std::unique_ptr<Capture> m_capture;
    CapturePreset m_preset = CapturePreset::Medium;
    int m_frameWidth = 0, m_frameHeight = 0;
    unsigned m_tsIncrement = 0;
    std::atomic<quint64> m_timestamp{0};
    std::atomic<quint64> m_dropped{0};
    std::atomic<bool> m_running{false};
    std::mutex m_stopLock;
    std::condition_variable m_stopWake;
    bool m_stopAcknowledged = false;
    int m_lastStopWait = 0;
    bool m_firstPicture = true;
    bool m_hadPreview = false; // a preview was made and not yet dropped
    std::mutex m_orientationLock;
    OrientationState m_orientation;
    QByteArray m_buffer; // one 640 x 480 I420 picture, made once
    QPointer<QWidget> m_host;
    QPointer<CameraPreview> m_preview;
    std::shared_ptr<VideoFrameDisplay> m_display;
};

class VideoDeviceFactory {
public:
    // The orientation the phone reports (codes of OrientationState); a desktop's camera is
    // upright, so the default answers portrait.
    using OrientationSource = std::function<int()>;

    explicit VideoDeviceFactory(stack::MediaEngine& engine, std::function<int()> frameRate = {});
    ~VideoDeviceFactory();

    VideoDeviceStatus init() { return refresh(); }
    VideoDeviceStatus refresh();
    unsigned count() const;
    VideoDeviceStatus info(int index, VideoDeviceEntry* out) const;
    VideoDeviceStatus defaultParam(int index, VideoDeviceParam* out) const;
    // The parameters are updated with the stream's own; the stream is null on failure.
    VideoDeviceStatus createStream(VideoDeviceParam* param, VideoDeviceStream::CaptureCallback callback,
                                   std::unique_ptr<VideoDeviceStream>* out);

    void setOrientationSource(OrientationSource source);
    int orientation() const;
    stack::MediaEngine& engine() const { return m_engine; }
    // How long a caller waits for the GUI thread to run a step.
    static constexpr int kGuiStepTimeoutMs = 5000;

private:
    friend class VideoDeviceStream;
    stack::MediaEngine& m_engine;
    std::function<int()> m_frameRate;
    mutable std::mutex m_lock;
    QList<VideoDeviceEntry> m_devices;
    OrientationSource m_orientation;
};

} // namespace media::ui
