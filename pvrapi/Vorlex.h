#ifndef VORLEX_H
#define VORLEX_H
/*
 * Vorlex: the PVR access library. Plain C functions over the recording engine; each session
 * is served by a worker thread of its own. Usable from C and C++.
 *
 * Records are packed with one-byte alignment, little-endian, and owned by the caller. Text
 * fields hold ISO-8859-1 and are always NUL-terminated when the library fills them.
 *
 * Calling order: VorlexOpen once, any number of calls with the handle, VorlexClose. An
 * enumeration is a GetFirst call followed by GetNext calls with the same cursor variable until
 * a call returns non-zero; the caller keeps the cursor and does not change it.
 *
 * Any thread may call; each request blocks its caller for at most 15 seconds. Per session at
 * most one VorlexSetTimerRecording or VorlexDeleteTimerRecording at a time. The library keeps
 * no caller memory after a call returns, also when a call gave up waiting.
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VORLEX_API __attribute__((visibility("default")))
/* The four unsupported names alias one entry that cannot throw; g++ wants the aliases to say
   so, and clang wants every declaration to say the same. */
#define VORLEX_NOTHROW __attribute__((nothrow))
#else
#define VORLEX_API
#define VORLEX_NOTHROW
#endif

/* Record versions expected on input. */
#define VORLEX_VERSION_DATETIME 0x0100
#define VORLEX_VERSION_CHANNEL 0x0100
#define VORLEX_VERSION_CHANNEL_EX 0x0101 /* a VorlexChannelEx */
#define VORLEX_VERSION_TIMER 0x0101
/* A timer record that carries its job's identity: a VorlexJobTimerRecording whose
 * recording.version is 0x0102. Every function that takes a VorlexTimerRecording takes it. */
#define VORLEX_VERSION_JOB_TIMER 0x0102

/* Codes kept in mappedCode / reservedCode when there is none. */
#define VORLEX_NO_CODE 99999u

/* Return codes. */
#define VORLEX_OK 0
#define VORLEX_IS_RECORDING (-1)               /* VorlexXVRIsRecording only */
#define VORLEX_ERR_STRUCT_VERSION 101
#define VORLEX_ERR_IN_USE 102                  /* never returned */
#define VORLEX_ERR_LOAD 103
#define VORLEX_ERR_NO_MORE 111
#define VORLEX_ERR_INVALID_ID 112
#define VORLEX_ERR_INVALID_VC_ID 113           /* never returned */
#define VORLEX_ERR_MAX_TIMERS 120              /* never returned */
#define VORLEX_ERR_TITLE_USED 121              /* never returned */
#define VORLEX_ERR_CLOSE_TIMER 122             /* never returned */
#define VORLEX_ERR_CANNOT_DELETE 123           /* never returned */
#define VORLEX_ERR_PARAMETER 712
#define VORLEX_ERR_INVALID_MODE 803
#define VORLEX_ERR_START_TOO_FAR 805
#define VORLEX_ERR_START_TOO_CLOSE 806
#define VORLEX_ERR_END_TOO_CLOSE 807
#define VORLEX_ERR_TOO_LONG 808
#define VORLEX_ERR_TOO_SHORT 809
#define VORLEX_ERR_INVALID_TIME 810
#define VORLEX_ERR_MODE_NOT_AVAILABLE 813
#define VORLEX_ERR_INVALID_CHANNEL 816
#define VORLEX_ERR_CHANNEL_NOT_AVAILABLE 817
#define VORLEX_ERR_NO_CAPACITY 820
#define VORLEX_ERR_CONFLICT 821
#define VORLEX_ERR_FAILED 822
#define VORLEX_ERR_PASSED 824
#define VORLEX_ERR_REFUSED 830                 /* the recorder refused the connection */

#pragma pack(push, 1)

/* A local date and time with minute resolution (8 bytes). */
typedef struct VorlexDateTime {
    uint16_t version; /* 0x0100 */
    uint16_t year;
    uint8_t month;    /* 1..12 */
    uint8_t day;      /* 1..31 */
    uint8_t hour;     /* 0..23 */
    uint8_t minute;   /* 0..59 */
} VorlexDateTime;

/* One channel of the PVR (1286 bytes). */
typedef struct VorlexChannel {
    uint16_t version;       /* 0x0100; the library does not change it */
    uint16_t chNumber;      /* engine channel identifier / 100000; the key of timer channels */
    uint16_t displayNumber; /* always equal to chNumber */
    char name[256];
    char detail[1024];
} VorlexChannel;

/* One channel with the engine's stable name of it (1542 bytes). Its channel.version is
 * VORLEX_VERSION_CHANNEL_EX; the channel functions take &ex.channel and then fill key as well.
 * key names the channel whatever its number: VDR's channel ID ("S19.2E-1-1101-28106"), the
 * simulated engine's own id; empty when the engine gives none. */
typedef struct VorlexChannelEx {
    VorlexChannel channel;
    char key[256];
} VorlexChannelEx;

/* One timer recording, or one recorded video capsule (5672 bytes). */
typedef struct VorlexTimerRecording {
    uint16_t version;       /* 0x0101 */
    uint32_t id;            /* trailing digits of the engine's key; output only */
    VorlexDateTime start;   /* local time */
    VorlexDateTime end;
    uint16_t recordingMode; /* quality 1, 2 or 3 */
    uint16_t recordingType; /* 4, 8, 16 or 32; the tray program writes 8 */
    uint32_t mappedCode;    /* VORLEX_NO_CODE for none */
    uint32_t reservedCode;  /* always VORLEX_NO_CODE when filled; never sent */
    VorlexChannel channel;  /* version 0x0100; only chNumber is used when setting */
    char title[256];
    char memo[4096];
} VorlexTimerRecording;

/* Version 0x0102 of a timer record (5736 bytes): the record of version 0x0101 unchanged, then
 * the identity of the job behind the timer, which the engine keeps with the timer (VDR: in the
 * timer's aux field; the simulated engine: with the reservation) and lists back. Empty (all
 * NUL) for a timer that carries none. ISO-8859-1, NUL-terminated, at most 63 bytes. */
typedef struct VorlexJobTimerRecording {
    VorlexTimerRecording recording; /* recording.version 0x0102 */
    char jobId[64];
} VorlexJobTimerRecording;

#pragma pack(pop)

/* Layout checks: every field at its fixed offset. */
#if defined(__cplusplus)
#define VORLEX_LAYOUT_CHECK(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VORLEX_LAYOUT_CHECK(c, m) _Static_assert(c, m)
#else
#define VORLEX_LAYOUT_CHECK(c, m)
#endif
VORLEX_LAYOUT_CHECK(sizeof(VorlexDateTime) == 8, "VorlexDateTime size");
VORLEX_LAYOUT_CHECK(offsetof(VorlexDateTime, version) == 0, "VorlexDateTime.version offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexDateTime, year) == 2, "VorlexDateTime.year offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexDateTime, month) == 4, "VorlexDateTime.month offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexDateTime, day) == 5, "VorlexDateTime.day offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexDateTime, hour) == 6, "VorlexDateTime.hour offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexDateTime, minute) == 7, "VorlexDateTime.minute offset");
VORLEX_LAYOUT_CHECK(sizeof(VorlexChannel) == 1286, "VorlexChannel size");
VORLEX_LAYOUT_CHECK(offsetof(VorlexChannel, version) == 0, "VorlexChannel.version offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexChannel, chNumber) == 2, "VorlexChannel.chNumber offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexChannel, displayNumber) == 4, "VorlexChannel.displayNumber offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexChannel, name) == 6, "VorlexChannel.name offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexChannel, detail) == 262, "VorlexChannel.detail offset");
VORLEX_LAYOUT_CHECK(sizeof(VorlexChannelEx) == 1542, "VorlexChannelEx size");
VORLEX_LAYOUT_CHECK(offsetof(VorlexChannelEx, key) == 1286, "VorlexChannelEx.key offset");
VORLEX_LAYOUT_CHECK(sizeof(VorlexTimerRecording) == 5672, "VorlexTimerRecording size");
VORLEX_LAYOUT_CHECK(offsetof(VorlexTimerRecording, version) == 0, "VorlexTimerRecording.version offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexTimerRecording, id) == 2, "VorlexTimerRecording.id offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexTimerRecording, start) == 6, "VorlexTimerRecording.start offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexTimerRecording, end) == 14, "VorlexTimerRecording.end offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexTimerRecording, recordingMode) == 22, "VorlexTimerRecording.recordingMode offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexTimerRecording, recordingType) == 24, "VorlexTimerRecording.recordingType offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexTimerRecording, mappedCode) == 26, "VorlexTimerRecording.mappedCode offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexTimerRecording, reservedCode) == 30, "VorlexTimerRecording.reservedCode offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexTimerRecording, channel) == 34, "VorlexTimerRecording.channel offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexTimerRecording, title) == 1320, "VorlexTimerRecording.title offset");
VORLEX_LAYOUT_CHECK(offsetof(VorlexTimerRecording, memo) == 1576, "VorlexTimerRecording.memo offset");
VORLEX_LAYOUT_CHECK(sizeof(VorlexJobTimerRecording) == 5736, "VorlexJobTimerRecording size");
VORLEX_LAYOUT_CHECK(offsetof(VorlexJobTimerRecording, jobId) == 5672, "VorlexJobTimerRecording.jobId offset");
#undef VORLEX_LAYOUT_CHECK

/* Sessions. VorlexOpen stores the handle through session before it knows the outcome; returns
 * 0 or 103. VorlexClose returns 0 when the worker ended in time, else 822; the session is gone
 * either way. */
VORLEX_API int32_t VorlexOpen(uint32_t* session);
VORLEX_API int32_t VorlexClose(uint32_t session);

/* Channels: 0 with record and cursor filled, 111 when there is no (further) usable channel
 * (record left as it was), 822 on an engine failure. The record's version is
 * VORLEX_VERSION_CHANNEL, or VORLEX_VERSION_CHANNEL_EX for the channel of a VorlexChannelEx
 * (its key is filled too); any other gives 101. */
VORLEX_API int32_t VorlexGetFirstChannel(uint32_t session, int32_t* cursor, VorlexChannel* channel);
VORLEX_API int32_t VorlexGetNextChannel(uint32_t session, int32_t* cursor, VorlexChannel* channel);

/* Timer recordings, listed as the channels are. A record of version 0x0102 (a
 * VorlexJobTimerRecording) also gets the timer's job identity, and setting one gives it to the
 * new timer; version 0x0101 records are read and written in their 5672 bytes only. */
VORLEX_API int32_t VorlexGetFirstTimerRecording(uint32_t session, int32_t* cursor,
                                                VorlexTimerRecording* recording);
VORLEX_API int32_t VorlexGetNextTimerRecording(uint32_t session, int32_t* cursor,
                                               VorlexTimerRecording* recording);
/* Sets a new timer; returns the engine's verdict (0: accepted, id written into the record).
 * End not more than one minute after start gives 809 at once. */
VORLEX_API int32_t VorlexSetTimerRecording(uint32_t session, VorlexTimerRecording* recording);
/* Deletes a timer listed by the session's last timer enumeration (else 112). */
VORLEX_API int32_t VorlexDeleteTimerRecording(uint32_t session, uint32_t id);

/* Recorded video capsules, listed as the timers are. */
VORLEX_API int32_t VorlexGetFirstRecordedVC(uint32_t session, int32_t* cursor,
                                            VorlexTimerRecording* recording);
VORLEX_API int32_t VorlexGetNextRecordedVC(uint32_t session, int32_t* cursor,
                                           VorlexTimerRecording* recording);

/* Disk space as the engine reports it (the built-in engines: bytes; duration in seconds).
 * quality is a recording mode 1, 2 or 3. */
VORLEX_API int32_t VorlexGetDiskSpaceLeft(uint32_t session, uint64_t* space);
VORLEX_API int32_t VorlexGetDiskSpaceRequired(uint32_t session, int32_t quality, uint32_t duration,
                                              uint64_t* space);

/* -1 while a recording runs, 0 when none does, else an error code. */
VORLEX_API int32_t VorlexXVRIsRecording(uint32_t session);

/* Not supported: one entry point under four names; reads no argument and returns 822. */
VORLEX_API int32_t VorlexSetNameRecordedVC(void) VORLEX_NOTHROW;
VORLEX_API int32_t VorlexSetMemoRecordedVC(void) VORLEX_NOTHROW;
VORLEX_API int32_t VorlexDeleteRecordedVC(void) VORLEX_NOTHROW;
VORLEX_API int32_t VorlexModifyChannel(void) VORLEX_NOTHROW;

/* Message table: the string id of a return code's text (res/strings/vorlex.*.tsv), or 0 when
 * the code has no text. Not an export; the table lives in this header. */
static inline int VorlexResultStringId(int32_t code)
{
    static const int32_t table[][2] = {
        {101, 4048}, {102, 4049}, {103, 4050}, {111, 4051}, {112, 4055}, {113, 4057},
        {120, 4058}, {121, 4059}, {122, 4060}, {123, 4061}, {712, 4062}, {805, 4063},
        {806, 4064}, {807, 4065}, {808, 4066}, {809, 4067}, {824, 4068}, {810, 4069},
        {803, 4070}, {813, 4071}, {816, 4072}, {817, 4073}, {820, 4074}, {821, 4075},
        {822, 4076}, {830, 4052},
    };
    size_t i;
    for (i = 0; i < sizeof(table) / sizeof(table[0]); ++i)
        if (table[i][0] == code) return (int)table[i][1];
    return 0;
}

#ifdef __cplusplus
}
#endif

#endif /* VORLEX_H */
