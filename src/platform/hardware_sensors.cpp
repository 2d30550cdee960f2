/*
 * Maps a PCI vendor id to a GPU vendor; two ids both give Amd, and any unlisted id gives Other.
 */
#include "platform/hardware_sensors.h"

namespace dz {

GpuVendor gpu_vendor(uint32_t pci_vendor) {
    switch (pci_vendor) {
    case 0x10DE: return GpuVendor::Nvidia;
    case 0x1002:
    case 0x1022: return GpuVendor::Amd;
    case 0x8086: return GpuVendor::Intel;
    default: return GpuVendor::Other;
    }
}

}  // namespace dz
