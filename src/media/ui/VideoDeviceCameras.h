#pragma once
// Calls see every camera through the video device: each media engine gets, for each of its
// cameras, a stand-in whose reader runs a capture stream of the device (without views) on the
// camera, so that a call sends the pictures as the device crops, rotates and bounds them.
namespace media::ui {

void installVideoDevice();
void uninstallVideoDevice();

} // namespace media::ui
