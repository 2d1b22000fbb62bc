#pragma once
// The media module's entry at boot: our codecs join every media engine, and the audio session
// gets its run loop, before the SIP engine starts its stack; the SIP strategy object joins the
// registry as "sip.ownImplementation".
namespace media {

class MediaBoot {
public:
    static void install();
    static void uninstall();
};

} // namespace media
