/*
 * export.h --
 *
 *     How a function is marked for export from the library.  A DLL exports
 *     what is marked __declspec(dllexport) and then nothing else; an ELF
 *     library exports what has default visibility (and the linker's
 *     version script keeps it to the list).
 */

#ifndef KELTO_PLATFORM_EXPORT_H
#define KELTO_PLATFORM_EXPORT_H

#ifdef _WIN32
#define KELTO_EXPORT extern "C" __declspec(dllexport)
#else
#define KELTO_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#endif
