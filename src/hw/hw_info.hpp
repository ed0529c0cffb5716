#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "hw/system_roots.hpp"

namespace norvala::hw {

struct GpuInfo {
  std::string name;
  std::uint64_t vram_mb = 0;
  // "nvidia", "amd", "intel" or "other".
  std::string vendor;
  bool dedicated = false;
};

// One adapter of the [{name, bytes}] list: nothing for an element without a text name and for
// display adapters that are no real card (basic display, remote, virtual).
std::optional<GpuInfo> gpu_from_json(const nlohmann::json& element);

// The PCI display-class devices as [{name, bytes}], named through libpci; bytes from amdgpu's
// mem_info_vram_total, 0 without it. Blocking.
nlohmann::json pci_display_adapters(const SystemRoots& roots);

// nvidia-smi's "name, memory.total" lines: each line of exactly two pieces sets the memory of the
// first NVIDIA entry, so the last such line wins.
void correct_nvidia_memory(std::vector<GpuInfo>& gpus, std::string_view nvidia_smi_output);

// An unsigned decimal number with an optional leading plus sign and nothing else.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// {cpu, cores, threads, ram_gb, os, gpus, avx2, disk_free_gb}, gathered afresh. Never fails: what
// cannot be read is "", 0 or empty. Blocking (it runs nvidia-smi when it is on PATH).
nlohmann::ordered_json hardware_info(const SystemRoots& roots = {});

}  // namespace norvala::hw
