// What only the ini reader stand-in offers hosts and tests: where it finds Windows paths on
// Linux. On Windows paths are used as given.
#pragma once

#include "VIni.h"

// On Linux a drive path X:\a\b is read as $VPLATFORM_ROOT/drive_x/a/b (the drive letter in lower
// case, backslashes as slashes), the way Wine keeps drive C: in drive_c; VPLATFORM_ROOT defaults
// to $HOME/.vplatform. Other paths are read as they are.
#define VPLATFORM_ROOT_ENV "VPLATFORM_ROOT"
