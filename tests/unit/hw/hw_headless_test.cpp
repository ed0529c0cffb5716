/*
 * Runs the real headless host as a separate process and talks to it by commands. The inventory is
 * compared with figures read here straight from the system. The live statistics use a fake
 * nvidia-smi on the host's PATH, so the GPU figures are known in advance. Settings are changed
 * through the host's own commands, because the energy saver decides whether the first statistics
 * call starts the monitor.
 */
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "build_paths.hpp"
#include "support/headless_session.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using norvala::testing::HeadlessSession;

const fs::path kHeadlessHost = NORVALA_BINARY_DIR "/src/norvala-headless";

// Returns the trimmed text after the first colon of the first line that begins with the key, or an
// empty string if there is none. For a blank value find_last_not_of gives npos, and npos + 1 wraps
// to 0, so the second erase still works.
std::string first_cpuinfo_value(const std::string& key) {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(key)) continue;
    auto value = line.substr(line.find(':') + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    return value;
  }
  return "";
}

TEST(HwHeadless, InventoryAgreesWithThisMachine) {
  norvala::testing::TempDir temp;
  HeadlessSession host(kHeadlessHost, temp.path());
  const auto reply = host.call(1, "hw_info");
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->contains("ok")) << reply->dump();
  const json info = (*reply)["ok"];
  EXPECT_EQ(info.size(), 8u);
  EXPECT_EQ(info["cpu"], first_cpuinfo_value("model name"));
  EXPECT_EQ(info["threads"], ::sysconf(_SC_NPROCESSORS_CONF));
  // Threads of one core share the same package and core numbers, so the set's size is the number
  // of physical cores. The core number alone would not do, since it can repeat in another package.
  std::set<std::pair<std::string, std::string>> cores;
  for (int cpu = 0; cpu < ::sysconf(_SC_NPROCESSORS_CONF); ++cpu) {
    const fs::path topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology";
    std::string package;
    std::string core;
    std::ifstream(topology / "physical_package_id") >> package;
    std::ifstream(topology / "core_id") >> core;
    cores.emplace(package, core);
  }
  EXPECT_EQ(info["cores"], cores.size());
  const double ram = static_cast<double>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE) / (1ULL << 30);
  // Rounding to one decimal moves the figure by up to 0.05; the rest is a small margin.
  EXPECT_NEAR(info["ram_gb"].get<double>(), ram, 0.051);
  // The list is one long string, and the leading space ties the match to the start of a flag name.
  EXPECT_EQ(info["avx2"], first_cpuinfo_value("flags").find(" avx2") != std::string::npos);
  EXPECT_FALSE(info["os"].get<std::string>().empty());
  struct statvfs root {};
  ASSERT_EQ(::statvfs("/", &root), 0);
  // Disk space is counted in units of 1e9 bytes, unlike memory with its 1 << 30. The wide
  // tolerance allows for other programs writing between the two readings.
  EXPECT_NEAR(info["disk_free_gb"].get<double>(), static_cast<double>(root.f_bfree) * root.f_frsize / 1e9,
              0.5);
  EXPECT_TRUE(info["gpus"].is_array());
}

TEST(HwHeadless, LiveStatsReachTheMonitorsFiguresAndMatchTheInventory) {
  norvala::testing::TempDir temp;
  const fs::path bin = temp.path() / "bin";
  fs::create_directories(bin);
  // Only the monitor's query is logged; the inventory asks another one.
  std::ofstream(bin / "nvidia-smi")
      << "#!/bin/sh\ncase \"$1\" in --query-gpu=memory.used*) ;; *) exit 0;; esac\n"
      << "echo q >> " << (temp.path() / "q.log").string() << "\necho '300, 4096, 55'\n";
  fs::permissions(bin / "nvidia-smi", fs::perms::owner_all);
  HeadlessSession host(kHeadlessHost, temp.path(), {"PATH=" + bin.string() + ":/usr/bin:/bin"},
                       {"--gpu-monitor-ms", "50"});
  const auto inventory = host.call(1, "hw_info");
  ASSERT_TRUE(inventory);
  // Reads the whole settings object, changes one value and saves it all back, so the other
  // settings are kept. A failed ASSERT leaves just this lambda, not the test.
  const auto saver = [&](bool on) {
    auto settings = host.call("get", "get_settings");
    ASSERT_TRUE(settings);
    json value = (*settings)["ok"];
    value["energy_saver"] = on;
    ASSERT_TRUE(host.call("save", "save_settings", {{"value", value}}));
  };
  // This must come before the first sys_stats call, which would otherwise start the monitor.
  saver(true);
  for (int id = 2; id < 5; ++id) {
    const auto reply = host.call(id, "sys_stats");
    ASSERT_TRUE(reply);
    EXPECT_TRUE((*reply)["ok"]["gpu"].is_null());
    EXPECT_TRUE((*reply)["ok"]["vram_total_mb"].is_null());
  }
  EXPECT_FALSE(fs::exists(temp.path() / "q.log")) << "no query under the energy saver";
  saver(false);
  json stats;
  // Replies stay null until the monitor's first pass is stored. The limit on calls ends the loop
  // if that does not happen, and the checks below then fail.
  for (int id = 5; id < 2000; ++id) {
    const auto reply = host.call(id, "sys_stats");
    ASSERT_TRUE(reply);
    stats = (*reply)["ok"];
    if (!stats["gpu"].is_null()) break;
  }
  EXPECT_EQ(stats["gpu"], 55.0);
  EXPECT_EQ(stats["vram_used_mb"], 300);
  EXPECT_EQ(stats["vram_total_mb"], 4096);
  EXPECT_EQ(stats["ram_total_gb"], (*inventory)["ok"]["ram_gb"]);
  const std::string cpu = stats["cpu"].dump();
  EXPECT_GE(stats["cpu"].get<double>(), 0.0);
  EXPECT_LE(stats["cpu"].get<double>(), 100.0);
  // In "24.8" the point is at index 2 of 4 characters, and 4 - 2 = 2 means one digit after it.
  EXPECT_TRUE(cpu.find('.') == std::string::npos || cpu.size() - cpu.find('.') <= 2) << cpu;
  // The monitor is a task of the host, not a child left behind: the host ends as usual.
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
