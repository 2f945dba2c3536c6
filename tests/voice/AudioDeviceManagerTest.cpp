/*
 * Looks up audio device ids by name in a fake device list and compares each answer with the id
 * expected for input or output. An exact name is tried first, then a looser match.
 */
#include "support/FakeAudioDevices.h"
#include "voice/AudioDeviceManager.h"

#include <gtest/gtest.h>

TEST(AudioDeviceManager, FindsDevicesByNameInTwoPasses)
{
    FakeAudioDevices devices;
    // The two flags say whether a device has input and output, in that order.
    devices.setDevices({
        {"alsa_output.hdmi", "HDMI Output", false, true},
        {"usb.headset", "USB Headset", true, true},
        {"alsa_input.mic", "Built-in Microphone", true, false},
        {"monitor.speakers", "Speakers", false, true},
        {"virtual.speakers", "Speakers Virtual", true, false},
    });
    struct Case {
        QString name;
        AudioDeviceScope scope;
        std::optional<QString> id;
    } cases[] = {
        {"  usb HEADSET \n", AudioDeviceScope::input, "usb.headset"},
        {"usb headset", AudioDeviceScope::output, "usb.headset"},
        {"microphone", AudioDeviceScope::input, "alsa_input.mic"},
        {"Built-in Microphone (2)", AudioDeviceScope::input, "alsa_input.mic"},
        {"speakers", AudioDeviceScope::input, "virtual.speakers"}, // exact match has no input streams
        {"speakers", AudioDeviceScope::output, "monitor.speakers"},
        {"hdmi output", AudioDeviceScope::input, std::nullopt},
        {"   ", AudioDeviceScope::input, std::nullopt},
        {"", AudioDeviceScope::output, std::nullopt},
        {"bluetooth", AudioDeviceScope::output, std::nullopt},
    };
    // "speakers" for input passes over the output-only "Speakers" and settles on "Speakers
    // Virtual". "Built-in Microphone (2)" shows that the wanted name may also contain the device's
    // name.
    for (const Case &c : cases)
        EXPECT_EQ(AudioDeviceManager::findDeviceID(c.name, c.scope), c.id) << c.name.toStdString();
    EXPECT_EQ(AudioDeviceManager::allDeviceIDs().size(), 5);
}
