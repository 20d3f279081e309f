#pragma once
// Where an installation keeps its files. With VELKFORPC_ROOT set, everything lives below that
// folder (one folder = one whole installation); without it the FHS/XDG places are used:
//
//   what                 VELKFORPC_ROOT=R                 default
//   machine hive         R/etc/velkforPC/system.reg       /etc/velkforPC/system.reg
//   user hive            R/home/.config/velkforPC/user.reg $XDG_CONFIG_HOME/velkforPC/user.reg
//   Common AppData       R/var/lib                        /var/lib
//   AppData (user)       R/home/.config                   $XDG_CONFIG_HOME (~/.config)
//   TEMP                 R/tmp                            $TMPDIR or /tmp
//   runtime (socket)     R/run                            $XDG_RUNTIME_DIR or /tmp
//   instance lock        R/var/lib/velkforPC/velkforPC.lock /var/lib/velkforPC/velkforPC.lock
//   engine state         R/var/lib/velkforPC-engine       $XDG_STATE_HOME/velkforPC (~/.local/state)
//
// The data folder itself is "Common AppData" as read from the machine hive + "/velkforPC"
// (QRTGetAllUserDataPath in sync/Settings.h); the values above are what the hive is seeded with.
// Every function reads the environment anew, so tests may change VELKFORPC_ROOT at any time.
#include <string>

std::string VelkInstallRoot();           // VELKFORPC_ROOT, or empty
std::string VelkMachineHiveDir();
std::string VelkMachineHiveFile();
std::string VelkUserHiveDir();
std::string VelkUserHiveFile();
std::string VelkDefaultCommonAppData();
// VelkDefaultCommonAppData() + "/velkforPC": where the data folder is until an admin moves
// "Common AppData"; code of the sync library asks QRTGetDataFolder() instead.
std::string VelkDefaultDataDir();
std::string VelkDefaultUserAppData();
std::string VelkDefaultTempDir();
std::string VelkRuntimeDir();
// The instance lock in the data folder dataDir (default VelkDefaultDataDir()): every user of
// the installation meets it there, whatever their runtime or temporary folder.
std::string VelkInstanceLockFile(const std::string& dataDir = std::string());
std::string VelkEngineStateDir();
// Resource folder (holds strings/, help/, icons/): $VELK_RES_DIR, else the share folder
// beside the running program's bin folder, else the configured installation's share folder
// when it exists, else the source tree's res folder.
std::string VelkResourceDir();

// Creates the folder and its missing parents; true when it exists afterwards.
bool VelkMakeDirs(const std::string& path, unsigned mode = 0755);
