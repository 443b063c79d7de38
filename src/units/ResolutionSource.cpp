// SPDX-License-Identifier: Apache-2.0
#include "units/ResolutionSource.h"

namespace units {

Resolution FixedResolution::resolution(DeviceHandle /*device*/) const
{
    return m_resolution;
}

} // namespace units
