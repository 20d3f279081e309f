#pragma once
// Numbers the tray program's parts share: window messages, timers, commands, icons, results.
#include <cstdint>

#include "platform/MessageSink.h"
#include "platform/Version.h"

// Standard window messages the hidden window handles.
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_TIMECHANGE = 0x001E;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_POWERBROADCAST = 0x0218;
constexpr uint32_t WM_TRAY_IGNORED = WM_USER + 2;  // 1026

// Window timers (the sink delivers a timer as the message with its id).
constexpr uint32_t IDT_CHANNEL_DIALOG = 54;
constexpr uint32_t IDT_SYNC_FINISHED = 777;
constexpr uint32_t IDT_INITIAL_SYNC = 5000;
constexpr uint32_t IDT_RESTART_SCHEDULER = 5001;
constexpr uint32_t IDT_RESUME_GUARD = 5002;

// Menu commands, in menu order.
constexpr uint32_t ID_APP_ABOUT = 32773;
constexpr uint32_t ID_PREFERENCES = 32774;
constexpr uint32_t ID_WEBSITE = 32778;
constexpr uint32_t ID_CHECK_VERSION = 32779;
constexpr uint32_t ID_SYNC_NOW = 32772;
constexpr uint32_t ID_APP_EXIT = 57665;

// Icon entries.
constexpr uint32_t IDI_TRAY_IDLE = 145;
constexpr uint32_t IDI_TRAY_SYNC = 138;
// Idle after a failed sync (what the tray shows for IDI_TRAY_IDLE until a good sync).
constexpr uint32_t IDI_TRAY_FAILED = 146;

// Dialog and message-box results. The preferences library's header defines the first three
// with the same values; a file that needs both includes that header first.
#ifndef VELK_PREFS_API
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int ID_WIZFINISH = 12325;
#endif
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Message-box kinds.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONINFORMATION = 0x40;
