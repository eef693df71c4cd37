// The system libraries that only some sources need (udev and blkid for devices and
// partitioned images, sd-bus for udisks2, the four disk-image container libraries,
// and libdeflate for the chunks of an E01) are opened with dlopen the first time one of their functions is called,
// not by the loader at start-up: loading and relocating them took most of the
// command line's start-up, and a scan of a plain image file calls none of them.
//
// Each function below has the name, the signature (checked against the library's
// own header) and the behaviour of the library function it stands for; it looks the
// real one up once and calls it. A library that cannot be opened ends the program
// with the loader's message, as a missing library did before. Code that calls a
// function of these libraries not listed here fails to link ("undefined reference"):
// add it here, in the same form.
#include <blkid/blkid.h>
#include <dlfcn.h>
#include <libdeflate.h>
#include <libewf.h>
#include <libqcow.h>
#include <libudev.h>
#include <libvhdi.h>
#include <libvmdk.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace tvo {
namespace {

// Binds the program's ordinary calls to eight shared libraries at run time. A wrapper in the
// extern "C" block expands TVO_LAZY, whose static asks Symbol for an address; Symbol asks Library
// for the handle, and Library opens the soname that kSonames holds at the enumerator's position.
// These enumerators and the kSonames entries must therefore keep the same order, and kLibraryCount
// must stay last because it sizes the arrays. Handles are never closed here, so addresses kept by
// the wrappers stay valid until the process ends. A failed open or lookup goes to Unavailable and
// never reaches the caller as an error code.
enum LibraryId { kUdev, kBlkid, kSystemd, kEwf, kVhdi, kVmdk, kQcow, kDeflate, kLibraryCount };

// The sonames the build found (see platform/CMakeLists.txt).
constexpr const char *kSonames[kLibraryCount] = {
    TVO_SONAME_UDEV, TVO_SONAME_BLKID, TVO_SONAME_SYSTEMD, TVO_SONAME_EWF,
    TVO_SONAME_VHDI, TVO_SONAME_VMDK,  TVO_SONAME_QCOW,    TVO_SONAME_DEFLATE,
};

// Reached from two places: Library passes a soname as what, Symbol passes a function name, so the
// message tells a missing library from one that lacks a function. Being [[noreturn]], it lets both
// callers carry on without a null case.
[[noreturn]] void Unavailable(const char *what, const char *why) {
  // A null why must be replaced before it meets %s. dlerror gives null when it has no error
  // recorded, which can happen when dlsym finds a symbol whose value is itself null.
  std::fprintf(stderr, "trovanto: error while loading shared libraries: %s: %s\n", what,
               why ? why : "unknown error");
  // _exit does not flush stdio, so the message would be lost here if stderr had been given a
  // buffer.
  std::fflush(stderr);
  // Skips atexit handlers and static destructors, which could otherwise run while other threads
  // still work or call back into the library that failed to load. 127 is also the status the
  // dynamic loader ends with when a library is missing.
  _exit(127);
}

// Returns the handle of one library, opening it on first use; the result is never null because a
// failed open ends the process. id must be a real library, not kLibraryCount, which would index
// one past both arrays.
void *Library(LibraryId id) {
  // One flag per library, so opening one does not wait for another: a first udev call and a first
  // libewf call on two threads load side by side, while two first udev calls share a single
  // dlopen.
  static std::once_flag once[kLibraryCount];
  static void *handles[kLibraryCount] = {};
  std::call_once(once[id], [id] {
    // RTLD_NOW resolves the library's undefined functions here, so an incompatible dependency is
    // reported at this point instead of in the middle of a later call. RTLD_LOCAL keeps its
    // symbols out of the scope used to resolve libraries loaded afterwards.
    handles[id] = dlopen(kSonames[id], RTLD_NOW | RTLD_LOCAL);
    // dlerror has to be read before any other dl call, since it reports only the latest failure
    // and clears it.
    if (!handles[id]) Unavailable(kSonames[id], dlerror());
  });
  // Needs no lock: call_once makes the finished write to this slot visible to every thread that
  // returns from it.
  return handles[id];
}

// Finds one function in one library, loading the library if this is the first use of it. The
// result is untyped; TVO_LAZY casts it to the type the library's header declares. A wrong
// LibraryId still compiles and shows up only when the wrapper is first called, as a fatal lookup
// failure.
void *Symbol(LibraryId id, const char *name) {
  // The search goes through the library's own handle because this program defines functions of the
  // same names. A program-wide search could find the wrapper itself, which would then call itself
  // without end.
  void *fn = dlsym(Library(id), name);
  // A library that loads but does not export the name, an older release for instance, ends the
  // program here at the first call of that function, not when the library is opened.
  if (!fn) Unavailable(name, dlerror());
  return fn;
}

}  // namespace
}  // namespace tvo

// The library's function fn, looked up at its first call (thread-safe: a static's
// initialisation).
#define TVO_LAZY(library, fn)                                                                 \
  ([] {                                                                                       \
    static const auto real = reinterpret_cast<decltype(&fn)>(tvo::Symbol(tvo::library, #fn)); \
    return real;                                                                              \
  }())

extern "C" {

// The result is memory of the real library and must go back through libdeflate_free_decompressor,
// not free(). It is null when memory runs out, and one decompressor must not be used by two
// threads at once.
struct libdeflate_decompressor *libdeflate_alloc_decompressor(void) {
  // The function's name serves as a type inside decltype and as text for dlsym; it is not called
  // by name, which would re-enter this wrapper. Each expansion is a separate lambda with its own
  // static, so the lookup is done once per wrapper and later calls cost a guard check and an
  // indirect call.
  return TVO_LAZY(kDeflate, libdeflate_alloc_decompressor)();
}

void libdeflate_free_decompressor(struct libdeflate_decompressor *decompressor) {
  TVO_LAZY(kDeflate, libdeflate_free_decompressor)(decompressor);
}

// The meaning of actual_out_nbytes_ret changes the result: with a pointer, output shorter than
// out_nbytes_avail is accepted and its size stored there; with null, the data must fill the buffer
// exactly or the call reports short output.
enum libdeflate_result libdeflate_zlib_decompress(struct libdeflate_decompressor *decompressor,
                                                  const void *in, size_t in_nbytes, void *out,
                                                  size_t out_nbytes_avail,
                                                  size_t *actual_out_nbytes_ret) {
  return TVO_LAZY(kDeflate, libdeflate_zlib_decompress)(decompressor, in, in_nbytes, out,
                                                        out_nbytes_avail, actual_out_nbytes_ret);
}

// The checksum can be built up in pieces by passing the previous result as adler; the first piece
// starts from 1. For the single byte 'a' (97) and a start of 1, both halves become 98, giving
// 0x00620062. Starting from 0 would give a different sum.
uint32_t libdeflate_adler32(uint32_t adler, const void *buffer, size_t len) {
  return TVO_LAZY(kDeflate, libdeflate_adler32)(adler, buffer, len);
}

// The returned text belongs to udev_device, so it has to be copied before udev_device_unref
// releases the device. Null means the device has no such property.
const char *udev_device_get_property_value(struct udev_device *udev_device, const char *key) {
  return TVO_LAZY(kUdev, udev_device_get_property_value)(udev_device, key);
}

// type is 'b' for a block and 'c' for a character device; it is needed because the two kinds
// number their devices separately, so one devnum can exist in both. A non-null result carries a
// reference that udev_device_unref gives back.
struct udev_device *udev_device_new_from_devnum(struct udev *udev, char type, dev_t devnum) {
  return TVO_LAZY(kUdev, udev_device_new_from_devnum)(udev, type, devnum);
}

struct udev_device *udev_device_unref(struct udev_device *udev_device) {
  return TVO_LAZY(kUdev, udev_device_unref)(udev_device);
}

// The context comes first: udev_device_new_from_devnum needs it, and the reference returned here
// is given back with udev_unref.
struct udev *udev_new(void) {
  return TVO_LAZY(kUdev, udev_new)();
}

struct udev *udev_unref(struct udev *udev) {
  return TVO_LAZY(kUdev, udev_unref)(udev);
}

// The outcome is more than success or failure: 0 means something was found, 1 that nothing was
// recognised, and negative values an error or an ambiguous result, such as two conflicting
// signatures. A caller that tests only for nonzero merges these cases.
int blkid_do_safeprobe(blkid_probe pr) { return TVO_LAZY(kBlkid, blkid_do_safeprobe)(pr); }

// Also ends the life of what the probe handed out, including its partition list and the values
// from blkid_probe_lookup_value. It does not close a descriptor that was given through
// blkid_probe_set_device.
void blkid_free_probe(blkid_probe pr) { TVO_LAZY(kBlkid, blkid_free_probe)(pr); }

blkid_probe blkid_new_probe(void) { return TVO_LAZY(kBlkid, blkid_new_probe)(); }

// The number in the partition table, not the index used with blkid_partlist_get_partition: in an
// MBR table with one primary and one logical partition, the logical one is number 5 whatever its
// index.
int blkid_partition_get_partno(blkid_partition par) {
  return TVO_LAZY(kBlkid, blkid_partition_get_partno)(par);
}

// Counted in 512-byte units, whatever the sector size of the disk: a result of 204,800 is
// 104,857,600 bytes.
blkid_loff_t blkid_partition_get_size(blkid_partition par) {
  return TVO_LAZY(kBlkid, blkid_partition_get_size)(par);
}

// Uses the same 512-byte units as the size, so a start of 2048 is byte offset 1,048,576.
blkid_loff_t blkid_partition_get_start(blkid_partition par) {
  return TVO_LAZY(kBlkid, blkid_partition_get_start)(par);
}

blkid_parttable blkid_partition_get_table(blkid_partition par) {
  return TVO_LAZY(kBlkid, blkid_partition_get_table)(par);
}

// An extended partition is a container whose range covers the logical partitions, so counting it
// as a volume would list the same bytes twice.
int blkid_partition_is_extended(blkid_partition par) {
  return TVO_LAZY(kBlkid, blkid_partition_is_extended)(par);
}

// n is a position from 0 up to, but not including, blkid_partlist_numof_partitions. The partition
// returned is part of the list and is not freed separately.
blkid_partition blkid_partlist_get_partition(blkid_partlist ls, int n) {
  return TVO_LAZY(kBlkid, blkid_partlist_get_partition)(ls, n);
}

int blkid_partlist_numof_partitions(blkid_partlist ls) {
  return TVO_LAZY(kBlkid, blkid_partlist_numof_partitions)(ls);
}

const char *blkid_parttable_get_type(blkid_parttable tab) {
  return TVO_LAZY(kBlkid, blkid_parttable_get_type)(tab);
}

// The partitions chain is off by default in libblkid while the superblocks chain is on, so a
// caller that wants only one of them has to set both switches, and do so before probing.
int blkid_probe_enable_partitions(blkid_probe pr, int enable) {
  return TVO_LAZY(kBlkid, blkid_probe_enable_partitions)(pr, enable);
}

int blkid_probe_enable_superblocks(blkid_probe pr, int enable) {
  return TVO_LAZY(kBlkid, blkid_probe_enable_superblocks)(pr, enable);
}

// Does its own probing and does not depend on an earlier blkid_do_safeprobe. The list belongs to
// the probe: the next call on the same probe overwrites it, and null means that no partition table
// was found or that probing failed.
blkid_partlist blkid_probe_get_partitions(blkid_probe pr) {
  return TVO_LAZY(kBlkid, blkid_probe_get_partitions)(pr);
}

// *data points into the probe's own storage, so it must be copied before the probe is reused or
// freed. A nonzero result means the name has no value, and the outputs should not be read then.
int blkid_probe_lookup_value(blkid_probe pr, const char *name, const char **data, size_t *len) {
  return TVO_LAZY(kBlkid, blkid_probe_lookup_value)(pr, name, data, len);
}

// off and size are in bytes and limit probing to one window of the file, which is how a single
// partition inside an image can be probed. A size of 0 means up to the end. The descriptor stays
// the caller's and must remain open while the probe is in use.
int blkid_probe_set_device(blkid_probe pr, int fd, blkid_loff_t off, blkid_loff_t size) {
  return TVO_LAZY(kBlkid, blkid_probe_set_device)(pr, fd, off, size);
}

int blkid_probe_set_partitions_flags(blkid_probe pr, int flags) {
  return TVO_LAZY(kBlkid, blkid_probe_set_partitions_flags)(pr, flags);
}

int blkid_probe_set_superblocks_flags(blkid_probe pr, int flags) {
  return TVO_LAZY(kBlkid, blkid_probe_set_superblocks_flags)(pr, flags);
}

// Blocks until the reply, an error or the timeout; a usec of 0 selects the library's default
// timeout, not an immediate return. Failures come back as a negative errno, with details in
// ret_error when it is given.
int sd_bus_call(sd_bus *bus, sd_bus_message *m, uint64_t usec, sd_bus_error *ret_error,
                sd_bus_message **reply) {
  return TVO_LAZY(kSystemd, sd_bus_call)(bus, m, usec, ret_error, reply);
}

// The arguments after types cannot be passed on to another "..." function, so this wrapper looks
// up sd_bus_call_methodv, which takes a va_list. That is the name a failed lookup reports. types
// tells the library how many arguments to take and of what type; a mismatch is undefined behaviour
// that the compiler does not catch.
int sd_bus_call_method(sd_bus *bus, const char *destination, const char *path,
                       const char *interface, const char *member, sd_bus_error *ret_error,
                       sd_bus_message **reply, const char *types, ...) {
  va_list ap;
  va_start(ap, types);
  // The result is held in r because va_end has to run before the function returns. Once passed on,
  // ap may have been consumed and must not be read again.
  const int r = TVO_LAZY(kSystemd, sd_bus_call_methodv)(bus, destination, path, interface, member,
                                                        ret_error, reply, types, ap);
  va_end(ap);
  return r;
}

// Releases the contents of the error and resets it, not the sd_bus_error structure itself, which
// may therefore be a local variable.
void sd_bus_error_free(sd_bus_error *e) { TVO_LAZY(kSystemd, sd_bus_error_free)(e); }

int sd_bus_error_is_set(const sd_bus_error *e) {
  return TVO_LAZY(kSystemd, sd_bus_error_is_set)(e);
}

// Sends what is still queued before closing, which may block. It returns null, so a caller can
// clear its pointer with the same statement.
sd_bus *sd_bus_flush_close_unref(sd_bus *bus) {
  return TVO_LAZY(kSystemd, sd_bus_flush_close_unref)(bus);
}

// Forwards to the va_list form for the same reason as sd_bus_call_method. Appending must be
// finished before sd_bus_call, since a message is sealed when it is sent and then refuses further
// fields.
int sd_bus_message_append(sd_bus_message *m, const char *types, ...) {
  va_list ap;
  va_start(ap, types);
  const int r = TVO_LAZY(kSystemd, sd_bus_message_appendv)(m, types, ap);
  va_end(ap);
  return r;
}

// A result of 0 is not an error: it says that the enclosing array has no more elements, which is
// what ends a loop over entries. Negative values are errors.
int sd_bus_message_enter_container(sd_bus_message *m, char type, const char *contents) {
  return TVO_LAZY(kSystemd, sd_bus_message_enter_container)(m, type, contents);
}

// The longer route to a call, for arguments that one types string cannot conveniently describe:
// create the message here, fill it with sd_bus_message_append, send it with sd_bus_call, then drop
// it with sd_bus_message_unref.
int sd_bus_message_new_method_call(sd_bus *bus, sd_bus_message **m, const char *destination,
                                   const char *path, const char *interface, const char *member) {
  return TVO_LAZY(kSystemd, sd_bus_message_new_method_call)(bus, m, destination, path, interface,
                                                            member);
}

// Strings and file descriptors read this way are borrowed from the message. A descriptor that has
// to outlive it must be duplicated before sd_bus_message_unref, which closes the message's own
// copy.
int sd_bus_message_read(sd_bus_message *m, const char *types, ...) {
  va_list ap;
  va_start(ap, types);
  const int r = TVO_LAZY(kSystemd, sd_bus_message_readv)(m, types, ap);
  va_end(ap);
  return r;
}

sd_bus_message *sd_bus_message_unref(sd_bus_message *m) {
  return TVO_LAZY(kSystemd, sd_bus_message_unref)(m);
}

int sd_bus_open_system(sd_bus **ret) { return TVO_LAZY(kSystemd, sd_bus_open_system)(ret); }

// Takes effect on messages created afterwards, so it has to precede sd_bus_message_new_method_call
// and sd_bus_call_method. With it on, the called service may ask the user for authorization, so a
// call can last as long as the user takes to answer.
int sd_bus_set_allow_interactive_authorization(sd_bus *bus, int b) {
  return TVO_LAZY(kSystemd, sd_bus_set_allow_interactive_authorization)(bus, b);
}

// Must run before libewf_error_free, which destroys the object the text is made from. The vhdi,
// vmdk and qcow groups have the same pair, and an error has to be read and freed by the library
// that created it.
int libewf_error_backtrace_sprint(libewf_error_t *error, char *string, size_t size) {
  return TVO_LAZY(kEwf, libewf_error_backtrace_sprint)(error, string, size);
}

void libewf_error_free(libewf_error_t **error) { TVO_LAZY(kEwf, libewf_error_free)(error); }

// Expands the name of one segment file into the list of all segments of the image, allocated by
// the library. The list and its count go back together through libewf_glob_free.
int libewf_glob(const char *filename, size_t filename_length, uint8_t format, char **filenames[],
                int *number_of_filenames, libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_glob)(filename, filename_length, format, filenames,
                                     number_of_filenames, error);
}

int libewf_glob_free(char *filenames[], int number_of_filenames, libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_glob_free)(filenames, number_of_filenames, error);
}

int libewf_handle_close(libewf_handle_t *handle, libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_handle_close)(handle, error);
}

// Takes the address of the caller's pointer so that the library can set it to null, which guards
// against a second release.
int libewf_handle_free(libewf_handle_t **handle, libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_handle_free)(handle, error);
}

int libewf_handle_get_bytes_per_sector(libewf_handle_t *handle, uint32_t *bytes_per_sector,
                                       libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_handle_get_bytes_per_sector)(handle, bytes_per_sector, error);
}

// index runs from 0 to one less than libewf_handle_get_number_of_checksum_errors. The range is in
// sectors and needs libewf_handle_get_bytes_per_sector to become bytes: start sector 64 at 512
// bytes is offset 32,768.
int libewf_handle_get_checksum_error(libewf_handle_t *handle, uint32_t index,
                                     uint64_t *start_sector, uint64_t *number_of_sectors,
                                     libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_handle_get_checksum_error)(handle, index, start_sector,
                                                          number_of_sectors, error);
}

int libewf_handle_get_chunk_size(libewf_handle_t *handle, size32_t *chunk_size,
                                 libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_handle_get_chunk_size)(handle, chunk_size, error);
}

int libewf_handle_get_media_size(libewf_handle_t *handle, size64_t *media_size,
                                 libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_handle_get_media_size)(handle, media_size, error);
}

int libewf_handle_get_number_of_checksum_errors(libewf_handle_t *handle, uint32_t *number_of_errors,
                                                libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_handle_get_number_of_checksum_errors)(handle, number_of_errors,
                                                                     error);
}

// *handle must be null on entry, because the library refuses to overwrite a pointer that is
// already set. The initialize functions of the vhdi, vmdk and qcow groups have the same
// precondition.
int libewf_handle_initialize(libewf_handle_t **handle, libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_handle_initialize)(handle, error);
}

int libewf_handle_open(libewf_handle_t *handle, char *const filenames[], int number_of_filenames,
                       int access_flags, libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_handle_open)(handle, filenames, number_of_filenames, access_flags,
                                            error);
}

// Takes no offset: it reads at the handle's current position, so libewf_handle_seek_offset comes
// first and no other thread may move the handle in between. The data may still be compressed, as
// *is_compressed tells, so chunk_buffer alone is not necessarily disk content.
ssize_t libewf_handle_read_chunk(libewf_handle_t *handle, void *chunk_buffer,
                                 size_t chunk_buffer_size, int8_t *is_compressed,
                                 void *checksum_buffer, uint32_t *chunk_checksum,
                                 int8_t *read_checksum, libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_handle_read_chunk)(handle, chunk_buffer, chunk_buffer_size,
                                                  is_compressed, checksum_buffer, chunk_checksum,
                                                  read_checksum, error);
}

// Carries its own offset, unlike libewf_handle_read_chunk, and delivers unpacked media bytes. The
// count returned can be less than buffer_size near the end of the media, and -1 is an error.
ssize_t libewf_handle_read_random(libewf_handle_t *handle, void *buffer, size_t buffer_size,
                                  off64_t offset, libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_handle_read_random)(handle, buffer, buffer_size, offset, error);
}

off64_t libewf_handle_seek_offset(libewf_handle_t *handle, off64_t offset, int whence,
                                  libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_handle_seek_offset)(handle, offset, whence, error);
}

// Answers a question, so 1 means corrupted, 0 means not corrupted and -1 means the check failed; 1
// is not plain success here.
int libewf_handle_segment_files_corrupted(libewf_handle_t *handle, libewf_error_t **error) {
  return TVO_LAZY(kEwf, libewf_handle_segment_files_corrupted)(handle, error);
}

int libvhdi_error_backtrace_sprint(libvhdi_error_t *error, char *string, size_t size) {
  return TVO_LAZY(kVhdi, libvhdi_error_backtrace_sprint)(error, string, size);
}

void libvhdi_error_free(libvhdi_error_t **error) { TVO_LAZY(kVhdi, libvhdi_error_free)(error); }

int libvhdi_file_close(libvhdi_file_t *file, libvhdi_error_t **error) {
  return TVO_LAZY(kVhdi, libvhdi_file_close)(file, error);
}

int libvhdi_file_free(libvhdi_file_t **file, libvhdi_error_t **error) {
  return TVO_LAZY(kVhdi, libvhdi_file_free)(file, error);
}

int libvhdi_file_get_bytes_per_sector(libvhdi_file_t *file, uint32_t *bytes_per_sector,
                                      libvhdi_error_t **error) {
  return TVO_LAZY(kVhdi, libvhdi_file_get_bytes_per_sector)(file, bytes_per_sector, error);
}

int libvhdi_file_get_disk_type(libvhdi_file_t *file, uint32_t *disk_type, libvhdi_error_t **error) {
  return TVO_LAZY(kVhdi, libvhdi_file_get_disk_type)(file, disk_type, error);
}

int libvhdi_file_get_file_type(libvhdi_file_t *file, int *file_type, libvhdi_error_t **error) {
  return TVO_LAZY(kVhdi, libvhdi_file_get_file_type)(file, file_type, error);
}

// Writes a 16-byte GUID, so guid_data_size must be at least 16. Comparing it with the result of
// libvhdi_file_get_parent_identifier on a differencing image shows whether a candidate file is the
// right parent.
int libvhdi_file_get_identifier(libvhdi_file_t *file, uint8_t *guid_data, size_t guid_data_size,
                                libvhdi_error_t **error) {
  return TVO_LAZY(kVhdi, libvhdi_file_get_identifier)(file, guid_data, guid_data_size, error);
}

int libvhdi_file_get_media_size(libvhdi_file_t *file, size64_t *media_size,
                                libvhdi_error_t **error) {
  return TVO_LAZY(kVhdi, libvhdi_file_get_media_size)(file, media_size, error);
}

int libvhdi_file_get_parent_identifier(libvhdi_file_t *file, uint8_t *guid_data,
                                       size_t guid_data_size, libvhdi_error_t **error) {
  return TVO_LAZY(kVhdi, libvhdi_file_get_parent_identifier)(file, guid_data, guid_data_size,
                                                             error);
}

int libvhdi_file_get_utf8_parent_filename(libvhdi_file_t *file, uint8_t *utf8_string,
                                          size_t utf8_string_size, libvhdi_error_t **error) {
  return TVO_LAZY(kVhdi, libvhdi_file_get_utf8_parent_filename)(file, utf8_string, utf8_string_size,
                                                                error);
}

// Called before libvhdi_file_get_utf8_parent_filename to size its buffer. The size includes the
// terminating zero, so "a.vhd" needs 6 bytes. A result of 0 means that no parent name is recorded,
// which is not an error.
int libvhdi_file_get_utf8_parent_filename_size(libvhdi_file_t *file, size_t *utf8_string_size,
                                               libvhdi_error_t **error) {
  return TVO_LAZY(kVhdi, libvhdi_file_get_utf8_parent_filename_size)(file, utf8_string_size, error);
}

int libvhdi_file_initialize(libvhdi_file_t **file, libvhdi_error_t **error) {
  return TVO_LAZY(kVhdi, libvhdi_file_initialize)(file, error);
}

int libvhdi_file_open(libvhdi_file_t *file, const char *filename, int access_flags,
                      libvhdi_error_t **error) {
  return TVO_LAZY(kVhdi, libvhdi_file_open)(file, filename, access_flags, error);
}

ssize_t libvhdi_file_read_buffer_at_offset(libvhdi_file_t *file, void *buffer, size_t buffer_size,
                                           off64_t offset, libvhdi_error_t **error) {
  return TVO_LAZY(kVhdi, libvhdi_file_read_buffer_at_offset)(file, buffer, buffer_size, offset,
                                                             error);
}

// A differencing image holds only changed blocks and takes the rest from its parent, so the parent
// must be set before reading and stay open for as long as the child is read.
int libvhdi_file_set_parent_file(libvhdi_file_t *file, libvhdi_file_t *parent_file,
                                 libvhdi_error_t **error) {
  return TVO_LAZY(kVhdi, libvhdi_file_set_parent_file)(file, parent_file, error);
}

int libvmdk_error_backtrace_sprint(libvmdk_error_t *error, char *string, size_t size) {
  return TVO_LAZY(kVmdk, libvmdk_error_backtrace_sprint)(error, string, size);
}

void libvmdk_error_free(libvmdk_error_t **error) { TVO_LAZY(kVmdk, libvmdk_error_free)(error); }

int libvmdk_extent_descriptor_free(libvmdk_extent_descriptor_t **extent_descriptor,
                                   libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_extent_descriptor_free)(extent_descriptor, error);
}

int libvmdk_extent_descriptor_get_type(libvmdk_extent_descriptor_t *extent_descriptor, int *type,
                                       libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_extent_descriptor_get_type)(extent_descriptor, type, error);
}

int libvmdk_extent_descriptor_get_utf8_filename(libvmdk_extent_descriptor_t *extent_descriptor,
                                                uint8_t *utf8_string, size_t utf8_string_size,
                                                libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_extent_descriptor_get_utf8_filename)(
      extent_descriptor, utf8_string, utf8_string_size, error);
}

int libvmdk_extent_descriptor_get_utf8_filename_size(libvmdk_extent_descriptor_t *extent_descriptor,
                                                     size_t *utf8_string_size,
                                                     libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_extent_descriptor_get_utf8_filename_size)(extent_descriptor,
                                                                           utf8_string_size, error);
}

int libvmdk_handle_close(libvmdk_handle_t *handle, libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_close)(handle, error);
}

int libvmdk_handle_free(libvmdk_handle_t **handle, libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_free)(handle, error);
}

int libvmdk_handle_get_content_identifier(libvmdk_handle_t *handle, uint32_t *content_identifier,
                                          libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_get_content_identifier)(handle, content_identifier, error);
}

int libvmdk_handle_get_disk_type(libvmdk_handle_t *handle, int *disk_type,
                                 libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_get_disk_type)(handle, disk_type, error);
}

// extent_index runs from 0 to one less than libvmdk_handle_get_number_of_extents. Each descriptor
// obtained is a separate object that the caller releases with libvmdk_extent_descriptor_free.
int libvmdk_handle_get_extent_descriptor(libvmdk_handle_t *handle, int extent_index,
                                         libvmdk_extent_descriptor_t **extent_descriptor,
                                         libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_get_extent_descriptor)(handle, extent_index,
                                                               extent_descriptor, error);
}

int libvmdk_handle_get_media_size(libvmdk_handle_t *handle, size64_t *media_size,
                                  libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_get_media_size)(handle, media_size, error);
}

int libvmdk_handle_get_number_of_extents(libvmdk_handle_t *handle, int *number_of_extents,
                                         libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_get_number_of_extents)(handle, number_of_extents, error);
}

// A VMDK without a parent records 0xFFFFFFFF here. Otherwise the value should equal the parent's
// own content identifier; a difference means the parent was changed after the child was made.
int libvmdk_handle_get_parent_content_identifier(libvmdk_handle_t *handle,
                                                 uint32_t *parent_content_identifier,
                                                 libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_get_parent_content_identifier)(
      handle, parent_content_identifier, error);
}

int libvmdk_handle_get_utf8_parent_filename(libvmdk_handle_t *handle, uint8_t *utf8_string,
                                            size_t utf8_string_size, libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_get_utf8_parent_filename)(handle, utf8_string,
                                                                  utf8_string_size, error);
}

int libvmdk_handle_get_utf8_parent_filename_size(libvmdk_handle_t *handle, size_t *utf8_string_size,
                                                 libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_get_utf8_parent_filename_size)(handle, utf8_string_size,
                                                                       error);
}

int libvmdk_handle_initialize(libvmdk_handle_t **handle, libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_initialize)(handle, error);
}

int libvmdk_handle_open(libvmdk_handle_t *handle, const char *filename, int access_flags,
                        libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_open)(handle, filename, access_flags, error);
}

// A second step after libvmdk_handle_open, which reads the descriptor but not the extents' data.
// Reads from the media need both steps to have succeeded.
int libvmdk_handle_open_extent_data_files(libvmdk_handle_t *handle, libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_open_extent_data_files)(handle, error);
}

ssize_t libvmdk_handle_read_buffer_at_offset(libvmdk_handle_t *handle, void *buffer,
                                             size_t buffer_size, off64_t offset,
                                             libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_read_buffer_at_offset)(handle, buffer, buffer_size, offset,
                                                               error);
}

// Tells the library which folder holds the extent files, so it has to come before
// libvmdk_handle_open_extent_data_files. path_length does not count the terminating zero.
int libvmdk_handle_set_extent_data_files_path(libvmdk_handle_t *handle, const char *path,
                                              size_t path_length, libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_set_extent_data_files_path)(handle, path, path_length,
                                                                    error);
}

int libvmdk_handle_set_parent_handle(libvmdk_handle_t *handle, libvmdk_handle_t *parent_handle,
                                     libvmdk_error_t **error) {
  return TVO_LAZY(kVmdk, libvmdk_handle_set_parent_handle)(handle, parent_handle, error);
}

int libqcow_error_backtrace_sprint(libqcow_error_t *error, char *string, size_t size) {
  return TVO_LAZY(kQcow, libqcow_error_backtrace_sprint)(error, string, size);
}

void libqcow_error_free(libqcow_error_t **error) { TVO_LAZY(kQcow, libqcow_error_free)(error); }

int libqcow_file_close(libqcow_file_t *file, libqcow_error_t **error) {
  return TVO_LAZY(kQcow, libqcow_file_close)(file, error);
}

int libqcow_file_free(libqcow_file_t **file, libqcow_error_t **error) {
  return TVO_LAZY(kQcow, libqcow_file_free)(file, error);
}

// Lets a caller detect an encrypted image before reading it; without the key, reads cannot give
// the plain disk content.
int libqcow_file_get_encryption_method(libqcow_file_t *file, uint32_t *encryption_method,
                                       libqcow_error_t **error) {
  return TVO_LAZY(kQcow, libqcow_file_get_encryption_method)(file, encryption_method, error);
}

int libqcow_file_get_media_size(libqcow_file_t *file, size64_t *media_size,
                                libqcow_error_t **error) {
  return TVO_LAZY(kQcow, libqcow_file_get_media_size)(file, media_size, error);
}

int libqcow_file_get_utf8_backing_filename(libqcow_file_t *file, uint8_t *utf8_string,
                                           size_t utf8_string_size, libqcow_error_t **error) {
  return TVO_LAZY(kQcow, libqcow_file_get_utf8_backing_filename)(file, utf8_string,
                                                                 utf8_string_size, error);
}

// Follows the same two-step pattern as the parent names of the other formats: the size first, with
// room for the terminating zero, then the text. 0 means that the image has no backing file.
int libqcow_file_get_utf8_backing_filename_size(libqcow_file_t *file, size_t *utf8_string_size,
                                                libqcow_error_t **error) {
  return TVO_LAZY(kQcow, libqcow_file_get_utf8_backing_filename_size)(file, utf8_string_size,
                                                                      error);
}

int libqcow_file_initialize(libqcow_file_t **file, libqcow_error_t **error) {
  return TVO_LAZY(kQcow, libqcow_file_initialize)(file, error);
}

int libqcow_file_open(libqcow_file_t *file, const char *filename, int access_flags,
                      libqcow_error_t **error) {
  return TVO_LAZY(kQcow, libqcow_file_open)(file, filename, access_flags, error);
}

ssize_t libqcow_file_read_buffer_at_offset(libqcow_file_t *file, void *buffer, size_t buffer_size,
                                           off64_t offset, libqcow_error_t **error) {
  return TVO_LAZY(kQcow, libqcow_file_read_buffer_at_offset)(file, buffer, buffer_size, offset,
                                                             error);
}

// Clusters absent from an overlay are read through this parent, so the backing file has to be
// opened first and closed last.
int libqcow_file_set_parent_file(libqcow_file_t *file, libqcow_file_t *parent_file,
                                 libqcow_error_t **error) {
  return TVO_LAZY(kQcow, libqcow_file_set_parent_file)(file, parent_file, error);
}

}  // extern "C"
