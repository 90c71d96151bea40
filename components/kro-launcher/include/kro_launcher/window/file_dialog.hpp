#pragma once
// The launcher's file and folder dialogs are the style kit's.

#include "kro_style/file_dialog.hpp"

namespace kro_launcher {

using kro_style::AsyncDialog;
using kro_style::DialogAnswer;
using kro_style::DialogKind;
using kro_style::DialogPaths;
using kro_style::DialogRequest;
using kro_style::FileDialog;
using kro_style::FileFilter;
using kro_style::ZenityDialog;

}  // namespace kro_launcher
