#pragma once
// File helpers of the data folder. Files are created so that every user of the client can
// write them (mode 0660, the folder's group; see platform/Files.h), data files are opened
// without following symbolic links, and the sharing modes become advisory locks. The helpers
// hold no state; failures show only in the results (false, 0, empty, INVALID_HANDLE_VALUE).
#include <cstdint>
#include <string>

#include "platform/Files.h"

// The seven data files, in the order QRTFileCreateNew makes them.
extern const char* const kQRTDataFileNames[7];

bool QRTCheckFilePath(const char* path);            // something (file or folder) is there
bool QRTCheckDirPath(const char* path, bool create);  // true only when created now (one level)

// Read-only, shared lock (others may read, a sole writer is refused meanwhile).
HANDLE QRTOpenFileForReading(const char* path);
int QRTOpenFileForReading(const char* path, CFile& file);  // 1 / 0
// New and empty (truncated); others may write meanwhile.
HANDLE QRTOpenFileForWriting(const char* path);
// Created when missing, positioned at the end; others may read and write meanwhile.
HANDLE QRTOpenFileForAppendingAndShare(const char* path);
int QRTCloseFile(HANDLE handle);  // 1 on success
int QRTCloseFile(CFile& file);    // 1

// One line, byte by byte: CR and LF are never stored; stops after LF, at the end, or after
// 1024 bytes; keeps at most 1023 characters.
std::string ReadLineFromFile(HANDLE handle);
// One line by the reply rule: a CR ends the line (bytes up to the next LF are dropped); a LF
// not after a CR is kept in the line; the end of the file ends the line.
std::string QRTReadLineFromFile(CFile& file);

bool QRTWriteFileData(HANDLE handle, const void* data, uint32_t size);
// Replaces the file with the bytes, exclusively locked while written, synced to disk.
bool QRTWriteGuidexFile(const char* path, const char* data, uint32_t size);
bool QRTDeleteFile(const char* path);  // false when nothing is there or removing fails
// The whole file; empty (and the error "Can't open file %s\n" logged) when unreadable.
std::string QRTContentOfFileAtPath(const char* path);
// Second field of the first line of a comma-separated data file; 0 when unreadable.
uint32_t QRTGetVersionFromFile(const char* path);
// Creates the seven data files empty in folder (an existing one is emptied). Reports nothing.
void QRTFileCreateNew(const char* folder);
