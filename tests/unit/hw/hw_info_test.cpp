/*
 * Checks the hardware inventory at two levels. The rules for a single adapter, the nvidia-smi
 * correction and the rounding are tested on plain values. hardware_info is then run on a made-up
 * machine tree, where SystemRoots redirects the system folders and the PCI id list to temporary
 * files. These tests also set PATH, because hardware_info looks there for nvidia-smi and the
 * adapter figures would otherwise depend on the machine running them.
 */
#include "hw/hw_info.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

namespace norvala::hw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Creates the missing parent folders first, since opening a stream does not create them.
void put_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A machine tree: two sockets of two cores with two threads each, 16 GiB, an RX 580, an Intel
// adapter, a virtual one and a bridge that is no display device; names from a small id list.
struct MachineTree {
  MachineTree() {
    roots.proc = temp.path() / "proc";
    roots.sys = temp.path() / "sys";
    roots.etc = temp.path() / "etc";
    roots.disk = temp.path();
    roots.pci_ids = temp.path() / "pci.ids";
    std::string cpuinfo;
    for (int cpu = 0; cpu < 8; ++cpu) {
      // The spaces around the model name are deliberate: the inventory must report it trimmed.
      cpuinfo +=
          "processor\t: " + std::to_string(cpu) + "\nmodel name\t:   Example CPU 9000  \nflags\t\t: fpu\n\n";
      const fs::path topology = roots.sys / "devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "topology";
      // Processors 0 to 3 get package 0 and 4 to 7 package 1, while the core number alternates
      // between 0 and 1. Processors 4 and 6 are thus two threads of core (1, 0), and eight threads
      // make four distinct pairs.
      put_text(topology / "physical_package_id", std::to_string(cpu / 4) + "\n");
      put_text(topology / "core_id", std::to_string(cpu % 2) + "\n");
    }
    // This folder's name also begins with "cpu" but is no processor, so it must not add to the
    // thread count.
    put_text(roots.sys / "devices/system/cpu/cpufreq/policy0/x", "");
    put_text(roots.proc / "cpuinfo", cpuinfo);
    put_text(roots.proc / "meminfo", "MemTotal:       16777216 kB\nMemAvailable:    8388608 kB\n");
    put_text(roots.etc / "os-release", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    // Vendor lines start at the margin and their devices are indented by a tab; that nesting links
    // a device id to its vendor.
    put_text(*roots.pci_ids,
             "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
             "\t67df  Ellesmere [Radeon RX 470/480/570/570X/580/580X/590]\n"
             "8086  Intel Corporation\n"
             "\t4680  AlderLake-S GT1 [UHD Graphics 770]\n"
             "\t7a04  Raptor Lake LPC\n"
             "15ad  VMware\n"
             "\t0405  SVGA II Adapter Virtual\n"
             "10de  NVIDIA Corporation\n"
             "\t2684  AD102 [GeForce RTX 4090]\n");
  }

  // Adds one PCI device folder. A class beginning with 0x03 marks a display device. vram is a
  // decimal number of bytes; without it the file is left out, and the adapter is then reported
  // with 0 MiB.
  void device(const std::string& address, const std::string& vendor, const std::string& device,
              const std::string& pci_class, std::optional<std::string> vram = std::nullopt) {
    const fs::path folder = roots.sys / "bus/pci/devices" / address;
    put_text(folder / "vendor", vendor + "\n");
    put_text(folder / "device", device + "\n");
    put_text(folder / "class", pci_class + "\n");
    put_text(folder / "irq", "0\n");
    put_text(folder / "resource", "");
    if (vram) put_text(folder / "mem_info_vram_total", *vram + "\n");
  }

  testing::TempDir temp;
  SystemRoots roots;
};

// An element is refused if it is no object, has no string name, or is named as a basic, remote or
// virtual display adapter, in any letter case. Sizes are cut down to whole MiB, so 4294967295
// bytes give 4095, and a size that is negative, fractional or a string counts as 0. NVIDIA is
// dedicated even at 0 MiB, Intel when it is an Arc, and the same RX 580 with 8 GiB but not with 1
// GiB.
TEST(GpuFromJson, AdapterRules) {
  struct Case {
    json element;
    std::optional<json> gpu;  // {name, vram_mb, vendor, dedicated}
  };
  const auto gib = [](std::uint64_t n) { return n << 30; };
  const std::vector<Case> cases{
      {{{"name", "Microsoft Basic Display Adapter"}, {"bytes", 0}}, std::nullopt},
      {{{"name", "Microsoft Remote Display Adapter"}, {"bytes", 0}}, std::nullopt},
      {{{"name", "Some VIRTUAL thing"}, {"bytes", gib(4)}}, std::nullopt},
      {{{"bytes", 5}}, std::nullopt},
      {{{"name", 5}}, std::nullopt},
      {json::array({"NVIDIA"}), std::nullopt},
      {{{"name", "AMD Radeon(TM) Graphics"}, {"bytes", gib(2)}},
       json{{"name", "AMD Radeon(TM) Graphics"}, {"vram_mb", 2048}, {"vendor", "amd"}, {"dedicated", false}}},
      {{{"name", "AMD Radeon RX 580"}, {"bytes", gib(8)}},
       json{{"name", "AMD Radeon RX 580"}, {"vram_mb", 8192}, {"vendor", "amd"}, {"dedicated", true}}},
      {{{"name", "AMD Radeon RX 580"}, {"bytes", gib(1)}},
       json{{"name", "AMD Radeon RX 580"}, {"vram_mb", 1024}, {"vendor", "amd"}, {"dedicated", false}}},
      {{{"name", "Intel(R) UHD Graphics 770"}, {"bytes", gib(1)}},
       json{{"name", "Intel(R) UHD Graphics 770"},
            {"vram_mb", 1024},
            {"vendor", "intel"},
            {"dedicated", false}}},
      {{{"name", "Intel(R) Arc(TM) A770 Graphics"}, {"bytes", gib(16)}},
       json{{"name", "Intel(R) Arc(TM) A770 Graphics"},
            {"vram_mb", 16384},
            {"vendor", "intel"},
            {"dedicated", true}}},
      {{{"name", "NVIDIA GeForce GTX 1060"}, {"bytes", 4294967295ULL}},
       json{{"name", "NVIDIA GeForce GTX 1060"},
            {"vram_mb", 4095},
            {"vendor", "nvidia"},
            {"dedicated", true}}},
      {{{"name", "NVIDIA GeForce GTX 1060"}, {"bytes", -1}},
       json{{"name", "NVIDIA GeForce GTX 1060"}, {"vram_mb", 0}, {"vendor", "nvidia"}, {"dedicated", true}}},
      {{{"name", "Matrox G200"}, {"bytes", 1.5}},
       json{{"name", "Matrox G200"}, {"vram_mb", 0}, {"vendor", "other"}, {"dedicated", false}}},
      {{{"name", "Radeon"}, {"bytes", "8589934592"}},
       json{{"name", "Radeon"}, {"vram_mb", 0}, {"vendor", "amd"}, {"dedicated", false}}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.element.dump());
    const auto gpu = gpu_from_json(item.element);
    ASSERT_EQ(gpu.has_value(), item.gpu.has_value());
    // A refused element has no fields to compare.
    if (!gpu) continue;
    // The extra parentheses are required: the preprocessor does not treat braces as grouping and
    // would split the macro's arguments at the commas inside.
    EXPECT_EQ((json{{"name", gpu->name},
                    {"vram_mb", gpu->vram_mb},
                    {"vendor", gpu->vendor},
                    {"dedicated", gpu->dedicated}}),
              *item.gpu);
  }
}

TEST(NvidiaCorrection, TwoPieceLinesSetTheFirstNvidiaEntryAndTheLastOneWins) {
  // Each part starts from a new list, because the correction changes the entries in place.
  const auto make = [] {
    return std::vector<GpuInfo>{{"Intel UHD", 1024, "intel", false},
                                {"NVIDIA A", 4095, "nvidia", true},
                                {"NVIDIA B", 8192, "nvidia", true}};
  };
  auto gpus = make();
  correct_nvidia_memory(gpus, "NVIDIA A, 24576\r\nNVIDIA B, 12288\n");
  // Names in the output are not matched to entries: both lines apply to the first NVIDIA entry,
  // and the later 12288 replaces 24576.
  EXPECT_EQ(gpus[1].vram_mb, 12288u);
  EXPECT_EQ(gpus[2].vram_mb, 8192u) << "only the first NVIDIA entry is corrected";
  EXPECT_EQ(gpus[0].vram_mb, 1024u);

  gpus = make();
  correct_nvidia_memory(
      gpus, "Name, with comma, 24576\nNVIDIA A, 24 576\nNVIDIA A, -5\nNVIDIA A, \nNVIDIA A, +300\nx");
  EXPECT_EQ(gpus[1].vram_mb, 300u);
  gpus = make();
  // A number too large for 64 bits is skipped, so the earlier 4095 stays.
  correct_nvidia_memory(gpus, "NVIDIA A, 99999999999999999999999\n");
  EXPECT_EQ(gpus[1].vram_mb, 4095u);

  // With no NVIDIA entry in the list there is nothing to correct, and other vendors are left
  // alone.
  std::vector<GpuInfo> none{{"Intel UHD", 1024, "intel", false}};
  correct_nvidia_memory(none, "NVIDIA A, 24576\n");
  EXPECT_EQ(none[0].vram_mb, 1024u);
}

TEST(OneDecimal, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(one_decimal(static_cast<double>(1ULL << 34) / (1ULL << 30)), 16.0);
  EXPECT_EQ(one_decimal(500.107e9 / 1e9), 500.1);
  // 0.25 is exact in binary and so a true half; rounding halves to even would give 0.2.
  EXPECT_EQ(one_decimal(0.25), 0.3);
  EXPECT_EQ(one_decimal(0.0), 0.0);
}

TEST(HardwareInfoTree, FiguresComeFromTheGivenRootsInOrder) {
  MachineTree tree;
  tree.device("0000:00:02.0", "0x8086", "0x4680", "0x030000");
  // Class 0x060100 is a bridge, so this device must be missing from the list even though its id
  // has a name.
  tree.device("0000:00:1f.0", "0x8086", "0x7a04", "0x060100");
  tree.device("0000:01:00.0", "0x1002", "0x67df", "0x030000", std::to_string(8ULL << 30));
  // This one is a display device, but its name from the id list contains "Virtual", so the adapter
  // rules drop it.
  tree.device("0000:02:00.0", "0x15ad", "0x0405", "0x030000");
  // An nvidia-smi installed on the test machine must not be found.
  testing::ScopedEnvironment no_smi("PATH", (tree.temp.path() / "nothing").string());
  const auto info = hardware_info(tree.roots);
  const std::vector<std::string> keys{"cpu", "cores", "threads", "ram_gb",
                                      "os",  "gpus",  "avx2",    "disk_free_gb"};
  std::vector<std::string> seen;
  for (const auto& [key, value] : info.items()) seen.push_back(key);
  // The key order is part of the result, so the names are compared as a sequence.
  EXPECT_EQ(seen, keys);
  EXPECT_EQ(info["cpu"], "Example CPU 9000");
  EXPECT_EQ(info["threads"], 8);
  EXPECT_EQ(info["cores"], 4) << "distinct (package, core) pairs";
  EXPECT_EQ(info["ram_gb"], 16.0);
  EXPECT_EQ(info["os"], "Debian GNU/Linux 12 (bookworm)");
  // The answer comes from the processor running the test, not from the tree, whose flags list just
  // "fpu".
  EXPECT_EQ(info["avx2"], __builtin_cpu_supports("avx2") != 0);
  EXPECT_TRUE(info["disk_free_gb"].is_number());
  // Parsing the printed text again gives plain json, which can be compared with the literal below
  // whatever the order of the keys. Sorting by name likewise removes any dependence on the order
  // in which the adapters were found.
  auto gpus = json::parse(info["gpus"].dump());
  std::sort(gpus.begin(), gpus.end(), [](const json& a, const json& b) { return a["name"] < b["name"]; });
  EXPECT_EQ(gpus, json::parse(R"([
    {"name":"Advanced Micro Devices, Inc. [AMD/ATI] Ellesmere [Radeon RX 470/480/570/570X/580/580X/590]",
     "vram_mb":8192,"vendor":"amd","dedicated":true},
    {"name":"Intel Corporation AlderLake-S GT1 [UHD Graphics 770]","vram_mb":0,"vendor":"intel","dedicated":false}
  ])"));
}

TEST(HardwareInfoTree, AnEmptyTreeStillGivesEveryKey) {
  testing::TempDir temp;
  // None of these paths exist. Missing sources give empty text, zeros and an empty list instead of
  // an error, and the full printed text also fixes the key order and the difference between 0 and
  // 0.0.
  SystemRoots roots{temp.path() / "proc", temp.path() / "sys", temp.path() / "etc", temp.path() / "no-disk",
                    temp.path() / "pci.ids"};
  testing::ScopedEnvironment no_smi("PATH", (temp.path() / "nothing").string());
  const auto info = hardware_info(roots);
  EXPECT_EQ(info.dump(), R"({"cpu":"","cores":0,"threads":0,"ram_gb":0.0,"os":"","gpus":[],"avx2":)" +
                             std::string(__builtin_cpu_supports("avx2") ? "true" : "false") +
                             R"(,"disk_free_gb":0.0})");
}

TEST(HardwareInfoTree, NvidiaSmiOnPathCorrectsTheFirstNvidiaAdapter) {
  MachineTree tree;
  // No memory size is given, so the 24564 expected below can come only from nvidia-smi.
  tree.device("0000:01:00.0", "0x10de", "0x2684", "0x030000");
  const fs::path bin = tree.temp.path() / "bin";
  put_text(bin / "nvidia-smi",
           "#!/bin/sh\n[ \"$1\" = --query-gpu=name,memory.total ] || exit 3\n"
           "[ \"$2\" = --format=csv,noheader,nounits ] || exit 3\n"
           "printf 'NVIDIA GeForce RTX 4090, 24564\\n'\nexit 9\n");
  fs::permissions(bin / "nvidia-smi", fs::perms::owner_all);
  testing::ScopedEnvironment smi("PATH", bin.string() + ":/usr/bin:/bin");
  const auto info = hardware_info(tree.roots);
  ASSERT_EQ(info["gpus"].size(), 1u);
  // The name still comes from the id list; the name printed by nvidia-smi is not taken over.
  EXPECT_EQ(info["gpus"][0]["name"], "NVIDIA Corporation AD102 [GeForce RTX 4090]");
  EXPECT_EQ(info["gpus"][0]["vram_mb"], 24564) << "the exit status is not looked at";
  EXPECT_EQ(info["gpus"][0]["vendor"], "nvidia");
}

}  // namespace
}  // namespace norvala::hw
