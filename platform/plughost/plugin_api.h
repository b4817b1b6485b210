#pragma once
/*
 * The C boundary between the plug-in manager and device plug-ins.
 *
 * A plug-in is a shared library in <root>/plugins exporting
 *     extern "C" void *get_interface(int type);
 * which returns a pointer to one of the tables below for a known interface
 * number and NULL for every other one. The manager calls get_interface(5),
 * then init() with the host's core table; a library without get_interface or
 * whose init returns 0 is not used.
 *
 * Conventions for every entry:
 *  - int results are 1 for success and 0 for failure unless stated.
 *  - Text is NUL-terminated Windows-1251.
 *  - Buffers a plug-in hands out (CLI answers, files, listings) are allocated
 *    with malloc; the caller frees them with free(). Buffers the host passes
 *    in stay owned by the host and are valid only during the call.
 *  - vk_handle_t is a port handle (port::calc_io_handle); vk_ctx_t is the
 *    operation context the caller registered with the manager (a cContext*,
 *    or any pointer for calls that use no context data). NULL is allowed.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *vk_handle_t;
typedef void *vk_ctx_t;

#define VK_IF_SERIAL 2
#define VK_IF_FLOW 3
#define VK_IF_SETTINGS 4
#define VK_IF_PLUGIN 5
#define VK_IF_FIRMWARE 6
#define VK_IF_CTXDATA 9
#define VK_IF_GPIO 10
#define VK_IF_RES 11
#define VK_IF_SCRIPT 12
#define VK_IF_CLI 13
/* Not a table: get_interface(14) returns a pointer to a uint32_t, the number
   of entries in the plug-in's _iRes table. A plug-in that returns NULL (every
   plug-in from before the table grew) has entries 0 to 11; the manager hands
   callers a full-length table with the missing entries NULL. */
#define VK_IF_RES_ENTRIES 14

/* Operation status codes set through the flow table. */
#define VK_STATUS_OK 0
#define VK_STATUS_FAILED 2
#define VK_STATUS_CANCELLED 3

/* Log levels. */
#define VK_LOG_TRACE 0
#define VK_LOG_NOTIFY 1
#define VK_LOG_WARNING 2
#define VK_LOG_ERROR 3
#define VK_LOG_DEBUG 4

/* ---- Host side: tables the manager hands to a plug-in ---------------- */

/* Core table, passed to init(). */
typedef struct _vk_core_t
{
    /* Returns the host table for an interface number (2, 3, 4, 9, 10) or NULL. */
    void *(*get_interface)(int type);
    /* Version of the host tables (currently 1). */
    uint32_t (*host_version)(void);
    /* printf-style log line; log_ctx is the value init() received. Never fails. */
    void (*log)(int level, void *log_ctx, const char *format, ...);
    /* Sleeps ms milliseconds of protocol time (scaled by VESKA_TIME_SCALE). */
    void (*sleep)(uint32_t ms);
    /* 1 when the host runs in expert (engineering) mode, else 0. */
    int (*expert_mode)(void);
} _vk_core_t;

/* Interface 2: serial port operations on an open handle. */
typedef struct _vk_serial_t
{
    int (*open)(vk_handle_t h);
    int (*close)(vk_handle_t h);
    int (*is_open)(vk_handle_t h);
    int (*set_baud_rate)(vk_handle_t h, uint32_t baud);
    /* Discards pending input and output. */
    int (*flush)(vk_handle_t h);
    /* Reads up to count bytes, waiting at most timeout_ms (real time) for the
       first; success with *got == 0 is a time-out. */
    int (*read)(vk_handle_t h, void *buffer, uint32_t count, uint32_t *got, uint32_t timeout_ms);
    /* Writes count bytes; *written tells how many went out. */
    int (*write)(vk_handle_t h, const void *data, uint32_t count, uint32_t *written);
} _vk_serial_t;

/* Interface 3: progress, status and cancel of an operation context. */
typedef struct _vk_flow_t
{
    /* Percentage 0..100 of the current transfer; goes to the context's progress callback. */
    void (*progress)(uint8_t percent, vk_ctx_t ctx);
    /* Sets the operation's status (VK_STATUS_*). */
    void (*set_status)(int status, vk_ctx_t ctx);
    /* 1 when the user asked to stop (the context's cancel callback), else 0. */
    int (*was_cancelled)(vk_ctx_t ctx);
    /* Last status set for the context (VK_STATUS_OK when none). */
    int (*status)(vk_ctx_t ctx);
} _vk_flow_t;

/* Interface 4: the plug-in's own settings (QSettings group Plugins/<name>). */
typedef struct _vk_settings_t
{
    /* Writes a setting from text; 1 on success. */
    int (*set_setting)(const char *key, const char *value, void *log_ctx);
    /* Reads setting `key` of the plug-in identified by log_ctx into buffer.
       kind: 0 integer -> int32_t, 1 real -> double, 2 text -> NUL-terminated
       text (truncated to size), 3 boolean -> uint8_t 0/1. `reserved` is 0.
       Falls back to the descriptor's default. Returns 1 when a value was stored. */
    int (*get_setting)(const char *key, void *buffer, uint32_t size, int reserved, int kind, void *log_ctx);
} _vk_settings_t;

/* Interface 9: numbered data slots of a context (cContext). */
typedef struct _vk_ctxdata_t
{
    /* Size in bytes of the slot's data, 0 when empty or no context. */
    uint32_t (*size)(vk_ctx_t ctx, uint32_t slot);
    /* Copies exactly `size` bytes of the slot into buffer; 0 when the slot
       holds fewer bytes or the context is not a data context. */
    int (*get)(vk_ctx_t ctx, uint32_t slot, void *buffer, uint32_t size);
    /* Replaces the slot's data with a copy of the buffer. */
    int (*set)(vk_ctx_t ctx, uint32_t slot, const void *buffer, uint32_t size);
    /* Clears every slot. */
    int (*clear)(vk_ctx_t ctx);
} _vk_ctxdata_t;

/* Interface 10: GPIO lines of the device behind a handle. */
typedef struct _vk_gpio_t
{
    int (*get_state)(vk_handle_t h, const char *line, uint8_t *state);
    /* Drives line ("BOOT", "RESET", "RTS", "DTR", ...) to state 0 or 1;
       0 when the device has no such line. */
    int (*set_state)(vk_handle_t h, const char *line, uint8_t state);
} _vk_gpio_t;

/* ---- Plug-in side: tables get_interface returns ---------------------- */

/* A plug-in setting: key, hint, kind (0 int, 1 real, 2 text, 3 bool),
   default text (kind 2) and default value (kinds 0, 1, 3). */
typedef struct _vk_setting_desc_t
{
    const char *key;
    const char *hint;
    int32_t kind;
    const char *def_text;
    int32_t def_value;
} _vk_setting_desc_t;

/* Interface 5: plug-in information and life cycle. */
typedef struct _vk_plugin_t
{
    void *(*get_interface)(int type);
    const char *(*name)(void);                     /* static text */
    const char *(*description)(void);              /* static text */
    int (*init)(const _vk_core_t *core, void *log_ctx);
    int (*deinit)(void);
    uint32_t (*version)(void);
    /* Stores the address of a static descriptor array in *out and returns the
       count; NULL out returns 0. */
    int (*settings)(const _vk_setting_desc_t **out);
} _vk_plugin_t;

/* A device resource file, as a singly linked list. Built by its owner with
   malloc (name, data and node); released with paramlib's free_res_data. */
typedef struct _vk_res_data_t
{
    char *name;                 /* path on the device */
    unsigned char *data;
    uint32_t size;
    uint32_t reserved;          /* 0 */
    struct _vk_res_data_t *next;
} _vk_res_data_t;

/* Interface 11: resource transfer over the device CLI. id = device id text. */
typedef struct _iRes
{
    /* 0: get resource list; *out is a new list the caller frees with free_res_data. */
    int (*get_res_list)(vk_handle_t h, const char *id, const char *path, _vk_res_data_t **out, vk_ctx_t ctx);
    /* 1: uploads every record of `list` in one device session; target_dir may be NULL. */
    int (*put_res_list)(vk_handle_t h, const char *id, const char *target_dir, const _vk_res_data_t *list, vk_ctx_t ctx);
    /* 2: reads one file; *data is malloc'd (caller frees), *size its length. */
    int (*get_file)(vk_handle_t h, const char *id, const char *path, unsigned char **data, uint32_t *size, vk_ctx_t ctx);
    /* 3: writes one file and verifies it. */
    int (*put_file)(vk_handle_t h, const char *id, const char *path, const unsigned char *data, uint32_t size, vk_ctx_t ctx);
    /* 4, 5: enter and leave transfer (CLI) mode. */
    int (*begin_transfer)(vk_handle_t h, const char *id, vk_ctx_t ctx);
    int (*end_transfer)(vk_handle_t h, const char *id, vk_ctx_t ctx);
    /* 6: *answer is the malloc'd listing text (caller frees). */
    int (*list_dir)(vk_handle_t h, const char *path, char **answer, vk_ctx_t ctx);
    /* 7, 8, 9 */
    int (*delete_file)(vk_handle_t h, const char *path, vk_ctx_t ctx);
    int (*delete_dir)(vk_handle_t h, const char *path, vk_ctx_t ctx);
    int (*make_dir)(vk_handle_t h, const char *path, vk_ctx_t ctx);
    /* 10: the largest file put_file and put_file_stream accept, in bytes. */
    uint64_t (*max_file_size)(void);
    /* 11: put_file with the data read piece by piece, for files not held in
       memory. read(cookie, offset, buffer, count) fills buffer with exactly
       count bytes from offset and returns 1, else 0; it is called for pieces
       of at most 64 KiB, in order once before anything is sent (the file is
       checked and its verify checksum made), then again as the transfer
       needs them, possibly for the same offset more than once. A size beyond
       max_file_size or a failed read before the transfer fails without
       touching the device's file. The caller's buffers stay its own. */
    int (*put_file_stream)(vk_handle_t h, const char *id, const char *path, uint64_t size,
                           int (*read)(void *cookie, uint64_t offset, unsigned char *buffer, uint32_t count),
                           void *cookie, vk_ctx_t ctx);
    /* 12: get_file with the data handed over piece by piece as it arrives,
       for files not held in memory. write(cookie, offset, data, count) gets
       the pieces in order, each once, offset being the bytes already given;
       it returns 1, or 0 to stop the transfer, which then fails. The size the
       device announced is checked at the end: a file that ends short fails.
       After a failure the pieces given are not the file. data stays the
       plug-in's, valid only during the call. */
    int (*get_file_stream)(vk_handle_t h, const char *id, const char *path,
                           int (*write)(void *cookie, uint64_t offset, const unsigned char *data, uint32_t count),
                           void *cookie, vk_ctx_t ctx);
} _iRes;

/* Interface 12: Lua module. Entry 0 takes a lua_State* and registers the
   plug-in's module in it; returns the number of values left on the stack. */
typedef struct _iScript
{
    int (*open)(void *lua_state);
} _iScript;

/* Interface 13: device command line. */
typedef struct _iCli
{
    /* Sends one command and returns the answer up to the "CLI>" prompt as
       malloc'd text (caller frees; may be NULL when the device did not echo),
       *answer_len counts the terminating NUL. */
    int (*cli)(vk_handle_t h, const char *command, uint32_t length, char **answer, uint32_t *answer_len,
               vk_ctx_t ctx, uint32_t timeout_ms);
} _iCli;

/* A firmware file of a programming package, doubly linked; owned by the caller. */
typedef struct _vk_fw_file_t
{
    const char *filename;
    const unsigned char *data;
    uint32_t length;            /* bytes in data */
    uint32_t offset;            /* start address */
    uint32_t size;
    const char *param;
    struct _vk_fw_file_t *prev;
    struct _vk_fw_file_t *next;
} _vk_fw_file_t;

/* Interface 6: firmware programming. The result tells only that the
   operation ran to an end; the status set through the flow table tells how. */
typedef struct _iFirmware
{
    int (*start)(vk_handle_t h, const char *id, const _vk_fw_file_t *files, vk_ctx_t ctx);
} _iFirmware;

typedef void *(*vk_get_interface_fn)(int type);

#ifdef __cplusplus
}
#endif
