/*
 * Checks how a model name is cut from a file name and how the engine is searched for in real
 * folder trees built under a temporary directory. The steps on one tree build on each other, so
 * their order matters.
 */
#include "voice/whisper_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace norvala::voice {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

TEST(WhisperFiles, ModelNamesNeedTheExactPrefixAndEnding) {
  EXPECT_EQ(whisper_model_name("ggml-large-v3-turbo.bin"), "large-v3-turbo");
  // Nothing between prefix and ending still matches: the result holds an empty string, unlike the
  // no-match cases below.
  EXPECT_EQ(whisper_model_name("ggml-.bin"), "");
  for (const auto* name :
       {"GGML-tiny.bin", "ggml-small.part", "ggml-base.BIN", "ggml.bin", "ggml-bin", "base.bin"})
    EXPECT_FALSE(whisper_model_name(name)) << name;
  // The lone byte 0xFF is invalid UTF-8 and comes back as U+FFFD, three bytes long.
  EXPECT_EQ(whisper_model_name(std::string("ggml-\xff.bin")), "\xEF\xBF\xBD");
}

TEST(WhisperFiles, TheEngineIsFoundAtAnyDepthByItsLowerCasedName) {
  testing::TempDir temp;
  const fs::path bin = temp.path() / "bin";
  EXPECT_FALSE(find_whisper_cli(bin));
  touch(bin / "a" / "b" / "Whisper-CLI");
  EXPECT_EQ(find_whisper_cli(bin), bin / "a" / "b" / "Whisper-CLI");
  touch(bin / "whisper-cli");
  EXPECT_EQ(find_whisper_cli(bin), bin / "whisper-cli") << "a folder's own files come first";

  const fs::path other = temp.path() / "other";
  fs::create_directories(other / "link-target");
  touch(other / "link-target" / "whisper-cli");
  fs::create_directories(temp.path() / "linked");
  // The link is the only entry here, so a hit could only come through it.
  fs::create_directory_symlink(other / "link-target", temp.path() / "linked" / "to-folder");
  EXPECT_FALSE(find_whisper_cli(temp.path() / "linked")) << "no link to a folder is followed";

  const fs::path odd = temp.path() / "odd";
  touch(odd / std::string("name-\xff"));
  touch(odd / "sub" / "whisper-cli");
  EXPECT_FALSE(find_whisper_cli(odd)) << "a name that is not UTF-8 ends the folder's search";
}

}  // namespace
}  // namespace norvala::voice
