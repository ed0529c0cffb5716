/*
 * Builds one JSON inventory of the processor, memory, system name, free disk space and display
 * adapters. The adapters come first: libpci lists them, each is filtered and given a vendor, and
 * nvidia-smi may then overwrite a memory figure before the list is written out. The other figures
 * come from text files under the given roots, from statvfs and from the running processor itself.
 * No result is kept between calls, so each call pays for the full scan and the nvidia-smi run.
 */
#include "hw/hw_info.hpp"

#include <fmt/format.h>
#include <sys/statvfs.h>

#include <charconv>
#include <set>
#include <system_error>
#include <utility>

extern "C" {
#include <pci/pci.h>
}

#include "util/process.hpp"
#include "util/text.hpp"

namespace norvala::hw {

namespace {

namespace fs = std::filesystem;

constexpr double kGib = 1024.0 * 1024.0 * 1024.0;
constexpr std::uint64_t kTwoGib = 1ULL << 31;
constexpr unsigned kDisplayClass = 0x03;
constexpr auto kNvidiaSmiLimit = std::chrono::seconds(10);

// The value after "key:" in /proc/cpuinfo-style lines, for every line with that key.
std::vector<std::string_view> colon_values(std::string_view text, std::string_view key) {
  // The views point into `text`, so its owner must outlive them. The whole trimmed key is
  // compared, so a "model" line does not answer for "model name".
  std::vector<std::string_view> values;
  for (const auto line : util::split_lines(text)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (util::trim_whitespace(line.substr(0, colon)) != key) continue;
    values.push_back(util::trim_whitespace(line.substr(colon + 1)));
  }
  return values;
}

std::uint64_t mem_total_bytes(const SystemRoots& roots) {
  const std::string meminfo = read_system_file(roots.proc / "meminfo");
  const auto values = colon_values(meminfo, "MemTotal");
  if (values.empty()) return 0;
  std::string_view figure = values.front();
  // The figure is in KiB with its unit behind a space: "16384000 kB" is cut to 16384000 and gives
  // 16777216000 bytes.
  figure = figure.substr(0, figure.find(' '));
  return parse_unsigned(figure).value_or(0) * 1024;
}

std::size_t physical_cores(const SystemRoots& roots) {
  // Hardware threads of one core share its package and core ids, so the set counts them once. The
  // package is part of the key because core ids repeat across sockets: two sockets with one
  // two-thread core each give four entries but two pairs.
  std::set<std::pair<std::string, std::string>> cores;
  std::error_code error;
  const fs::path cpus = roots.sys / "devices" / "system" / "cpu";
  for (fs::directory_iterator it(cpus, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Lets cpu0 or cpu12 through and skips neighbours such as cpufreq and cpuidle.
    if (!name.starts_with("cpu") || name.size() == 3 ||
        name.find_first_not_of("0123456789", 3) != std::string::npos)
      continue;
    const fs::path topology = it->path() / "topology";
    const auto package = read_trimmed_file(topology / "physical_package_id");
    const auto core = read_trimmed_file(topology / "core_id");
    // Without a core id, as can happen for an offline processor, the entry is not counted.
    if (core.empty()) continue;
    cores.emplace(std::string(package), std::string(core));
  }
  return cores.size();
}

std::string os_pretty_name(const SystemRoots& roots) {
  const std::string os_release = read_system_file(roots.etc / "os-release");
  for (const auto line : util::split_lines(os_release)) {
    if (!line.starts_with("PRETTY_NAME=")) continue;
    std::string_view value = line.substr(12);
    // Strips quotes only as a matching pair; the size check keeps a lone quote from counting as
    // both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return "";
}

double disk_free_gb(const SystemRoots& roots) {
  struct statvfs figures {};
  if (::statvfs(roots.disk.c_str(), &figures) != 0) return 0.0;
  // Counts in units of 10^9 bytes, unlike the memory figure, which is in GiB. f_bfree includes
  // blocks reserved for privileged users.
  const double free_bytes = static_cast<double>(figures.f_bfree) * static_cast<double>(figures.f_frsize);
  return one_decimal(free_bytes / 1e9);
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// libpci reports a fault by calling this and expects no return; the scan is set up so that a
// fixture tree never reaches it, and the real tree neither.
[[noreturn]] void pci_fatal(char* format, ...) {
  (void)format;
  throw std::runtime_error("libpci");
}
void pci_quiet(char* format, ...) { (void)format; }

void nvidia_correction(std::vector<GpuInfo>& gpus) {
  util::Process query;
  query.argv = {"nvidia-smi", "--query-gpu=name,memory.total", "--format=csv,noheader,nounits"};
  query.time_limit = kNvidiaSmiLimit;
  query.output_limit = 1 << 20;
  const auto ran = query.run();
  // Only a failed or timed-out run is dropped here. The exit status is not looked at, so the
  // output of any other run is parsed, and lines of the wrong shape change nothing.
  if (!ran || ran->exit.kind == util::ProcessExit::Kind::timed_out) return;
  correct_nvidia_memory(gpus, util::repair_utf8(ran->out));
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars alone would stop at the first other character and accept "12 MB" as 12, so
  // everything but digits is refused first. A lone "+" is empty by now and refused too.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits can still fail here: 18446744073709551616 is one more than 64 bits hold and gives
  // nothing, not a wrapped value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<GpuInfo> gpu_from_json(const nlohmann::json& element) {
  if (!element.is_object() || !element.contains("name") || !element["name"].is_string()) return std::nullopt;
  GpuInfo gpu;
  gpu.name = element["name"].get<std::string>();
  const std::string lower = util::to_lower(gpu.name);
  if (contains(lower, "basic display") || contains(lower, "remote") || contains(lower, "virtual"))
    return std::nullopt;
  std::uint64_t bytes = 0;
  // A missing, negative or fractional figure leaves 0 bytes.
  if (element.contains("bytes") && element["bytes"].is_number_unsigned())
    bytes = element["bytes"].get<std::uint64_t>();
  if (contains(lower, "nvidia")) {
    gpu.vendor = "nvidia";
  } else if (contains(lower, "amd") || contains(lower, "radeon")) {
    gpu.vendor = "amd";
  } else if (contains(lower, "intel")) {
    gpu.vendor = "intel";
  } else {
    gpu.vendor = "other";
  }
  if (gpu.vendor == "nvidia" || contains(lower, "arc")) {
    gpu.dedicated = true;
  } else if (gpu.vendor == "amd") {
    // AMD's integrated graphics also report some memory, so size and name both decide: 8 GiB under
    // a card's own name is dedicated, while 512 MiB, or any size under a name ending in
    // "Radeon(TM) Graphics", is not.
    gpu.dedicated = bytes >= kTwoGib && !lower.ends_with("radeon(tm) graphics");
  }
  // Bytes to MiB, rounded down: 8589934592 becomes 8192. This is the unit nvidia-smi's figure has
  // too.
  gpu.vram_mb = bytes >> 20;
  return gpu;
}

void correct_nvidia_memory(std::vector<GpuInfo>& gpus, std::string_view nvidia_smi_output) {
  for (const auto line : util::split_lines(nvidia_smi_output)) {
    std::vector<std::string_view> pieces;
    // Splits at every comma. On the last piece `comma` is npos and substr cuts the huge length to
    // the end of the line. "NVIDIA X, 24576" gives two pieces and sets 24576; a name with a comma
    // of its own gives three and is skipped.
    for (std::size_t at = 0;;) {
      const auto comma = line.find(',', at);
      pieces.push_back(util::trim_whitespace(line.substr(at, comma - at)));
      if (comma == std::string_view::npos) break;
      at = comma + 1;
    }
    if (pieces.size() != 2) continue;
    auto first_nvidia = std::ranges::find(gpus, std::string_view("nvidia"), &GpuInfo::vendor);
    const auto mib = parse_unsigned(pieces[1]);
    if (first_nvidia != gpus.end() && mib) first_nvidia->vram_mb = *mib;
  }
}

nlohmann::json pci_display_adapters(const SystemRoots& roots) {
  nlohmann::json adapters = nlohmann::json::array();
  pci_access* access = pci_alloc();
  if (access == nullptr) return adapters;
  // The callbacks are set before pci_init, which would otherwise put in libpci's defaults; its
  // default error handler ends the process.
  access->error = pci_fatal;
  access->warning = pci_quiet;
  access->debug = pci_quiet;
  access->method = PCI_ACCESS_SYS_BUS_PCI;
  const std::string bus = (roots.sys / "bus" / "pci").string();
  pci_set_param(access, const_cast<char*>("sysfs.path"), const_cast<char*>(bus.c_str()));
  // Declared outside the block because libpci keeps the pointer it is given (0 means it does not
  // free it), so the text must last until pci_cleanup.
  std::string ids;
  if (roots.pci_ids) {
    ids = roots.pci_ids->string();
    pci_set_name_list_path(access, ids.data(), 0);
  }
  try {
    pci_init(access);
    pci_scan_bus(access);
    for (pci_dev* device = access->devices; device != nullptr; device = device->next) {
      pci_fill_info(device, PCI_FILL_IDENT | PCI_FILL_CLASS);
      // The high byte is the base class, so VGA (0x0300) and 3D controllers (0x0302) both pass.
      if ((device->device_class >> 8) != kDisplayClass) continue;
      char name[512];
      const char* found = pci_lookup_name(access, name, sizeof name, PCI_LOOKUP_VENDOR | PCI_LOOKUP_DEVICE,
                                          device->vendor_id, device->device_id);
      // Formed as sysfs names its device directories, for example 0000:01:00.0.
      const std::string address =
          fmt::format("{:04x}:{:02x}:{:02x}.{:d}", device->domain, device->bus, device->dev, device->func);
      const auto vram = read_trimmed_file(fs::path(bus) / "devices" / address / "mem_info_vram_total");
      adapters.push_back({{"name", found != nullptr ? util::repair_utf8(found) : ""},
                          {"bytes", parse_unsigned(vram).value_or(0)}});
    }
  } catch (const std::runtime_error&) {
    // A fault midway drops the adapters gathered so far, and the cleanup below still runs.
    adapters = nlohmann::json::array();
  }
  pci_cleanup(access);
  return adapters;
}

nlohmann::ordered_json hardware_info(const SystemRoots& roots) {
  std::vector<GpuInfo> gpus;
  for (const auto& element : pci_display_adapters(roots)) {
    if (auto gpu = gpu_from_json(element)) gpus.push_back(std::move(*gpu));
  }
  // Must come before the list is built below, since that copies each memory figure.
  nvidia_correction(gpus);

  const std::string cpuinfo = read_system_file(roots.proc / "cpuinfo");
  const auto models = colon_values(cpuinfo, "model name");
  nlohmann::ordered_json gpu_list = nlohmann::ordered_json::array();
  for (const auto& gpu : gpus) {
    gpu_list.push_back(
        {{"name", gpu.name}, {"vram_mb", gpu.vram_mb}, {"vendor", gpu.vendor}, {"dedicated", gpu.dedicated}});
  }
  nlohmann::ordered_json info;
  // nlohmann's dump throws by default on invalid UTF-8, so text read from the machine is repaired
  // before it goes in.
  info["cpu"] = models.empty() ? std::string() : util::repair_utf8(models.front());
  info["cores"] = physical_cores(roots);
  info["threads"] = colon_values(cpuinfo, "processor").size();
  info["ram_gb"] = one_decimal(static_cast<double>(mem_total_bytes(roots)) / kGib);
  info["os"] = util::repair_utf8(os_pretty_name(roots));
  info["gpus"] = std::move(gpu_list);
  // Asks the running processor, so a fixture tree does not change this value.
  info["avx2"] = __builtin_cpu_supports("avx2") != 0;
  info["disk_free_gb"] = disk_free_gb(roots);
  return info;
}

}  // namespace norvala::hw
