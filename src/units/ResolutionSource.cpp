/*
 * Answers each query with the pair held since construction, ignoring the device.
 */
#include "units/ResolutionSource.h"

namespace units {

Resolution FixedResolution::resolution(DeviceHandle /*device*/) const
{
    return m_resolution;
}

} // namespace units
