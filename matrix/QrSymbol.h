// QR Code versions: their symbol size and their row of the standard tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matrix/QrTables.h"

// Symbol size in modules of a version.
inline int32_t QrSymbolSize(int32_t version) { return 4 * version + 17; }
// Versions run from 1 to 40.
inline bool IsValidQrVersion(int32_t version) { return version >= 1 && version <= 40; }
// The version's row of the table; the version must be valid.
inline const QrVersionInfo& VersionInfo(int32_t version) { return kQrVersions[static_cast<size_t>(version) - 1]; }
