#pragma once

// Constants of voice-activity detection and segmentation. Byte counts are of 16 kHz mono signed
// 16-bit audio (32000 bytes a second).
//
// System audio arrives in buffers of SystemAudioCapture::bufferFrames (1024 frames = 64 ms), so
// systemSilenceFramesForSegment's 19 quiet buffers are about 1.2 s. The microphone arrives in
// 4096-frame buffers at the device rate (85 ms at 48 kHz: 41 quiet buffers ≈ 3.5 s).
struct RLVADConfig {
    const int minBufferSize = 16000;     // 0.5 s: the shortest segment
    const int maxBufferSize = 256000;    // 8 s: sent at once
    const int idealBufferSize = 128000;  // 4 s: time-based cuts apply from here
    const float micVADThreshold = 0.002f;
    const int maxSilenceFrames = 40;
    const double micSilenceThreshold = 0.5;
    const double micTranscribeTimeoutSec = 15.0;
    const int energyHistorySize = 50;
    const int systemSilenceFramesForSegment = 18;
};
