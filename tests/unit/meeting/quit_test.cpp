// Quitting with a meeting capture running: the exit steps end the capture
// thread and close its stream without the meeting's own stop, and no capture
// starts afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "audio/audio_buffer.hpp"
#include "dispatch/lifecycle.hpp"
#include "meeting/meeting_audio.hpp"
#include "meeting/state.hpp"

using namespace trovik;

namespace {

// A microphone of endless silence: the default capture reads /dev/zero.
constexpr const char* kSilentMicrophone = R"(pcm.!default {
  type asym
  capture.pcm "mic"
  playback.pcm "null"
}
pcm.mic {
  type plug
  slave { pcm "mic_file" format S16_LE rate 48000 channels 2 }
}
pcm.mic_file {
  type file
  slave.pcm "null"
  file "/dev/null"
  infile "/dev/zero"
  format "raw"
}
)";

TEST(QuitWithMeetingCapture, TheAudioThreadEndsAndIsJoined) {
  char tmpl[] = "/tmp/trovik-meeting-quit-XXXXXX";
  std::filesystem::path home = ::mkdtemp(tmpl);
  std::ofstream(home / ".asoundrc") << kSilentMicrophone;
  ::setenv("HOME", home.c_str(), 1);

  auto stop = meeting::new_flag(false);
  auto mic = audio::new_audio_buffer();
  auto opened = meeting::open_audio_devices(stop, mic, nullptr);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(opened->mic_opened) << (opened->errors.empty() ? "" : opened->errors.front());
  EXPECT_GT(mic.use_count(), 1);

  auto began = std::chrono::steady_clock::now();
  lifecycle::run_exit_steps();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  EXPECT_EQ(mic.use_count(), 1) << "the capture thread or its stream still holds the buffer";
  EXPECT_FALSE(stop->load());

  auto again = meeting::open_audio_devices(meeting::new_flag(false), audio::new_audio_buffer(), nullptr);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Couldn't start audio thread: the app is quitting");
  std::filesystem::remove_all(home);
}

}  // namespace
