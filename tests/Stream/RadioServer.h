// The loopback radio server of the streaming tests (stream_server.py over a 1.5-s MP3 tone):
// started with its folder, stopped when the object goes; it also ends when its input closes,
// with the test process.
#pragma once

#include "tests/support/PipedChild.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace streamtest {

class RadioServer {
 public:
  // `folder` holds the tone the server plays.
  explicit RadioServer(const std::filesystem::path& folder) {
    const std::filesystem::path wav = folder / "tone.wav", mp3 = folder / "tone.mp3";
    const std::string make = "sox -q -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 1.5 sine 440 && lame --silent -b 128 '" +
                             wav.string() + "' '" + mp3.string() + "'";
    if (std::system(make.c_str()) != 0) return;
    const char* source = std::getenv("HALVIO_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/tests/Stream/stream_server.py";
    server_ = std::make_unique<testsupport::PipedChild>("/usr/bin/python3", std::vector<std::string>{script, mp3.string()});
    port = std::atoi(server_->ReadLine(60000).c_str());
  }

  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  int port = 0;

 private:
  std::unique_ptr<testsupport::PipedChild> server_;
};

}  // namespace streamtest
