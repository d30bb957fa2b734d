// The camera-control interface that applications obtain from pGet_qxCPTPClass.
// The order of the pure virtual functions is the binary slot order; never
// reorder, insert or add a virtual destructor.
#pragma once

/**
 * @file cptpclass.h
 * @brief CPTPClass, the camera-control interface, and the two exported functions.
 *
 * An application loads the library (libptpclass.so, installed in lib/ptpclass/ beside its
 * companions Brelm.so and Varlisk.so), calls pGet_qxCPTPClass() and drives cameras through the
 * returned object. camera.hpp wraps all of this for C++; the Python module @c ptpclass for Python.
 *
 * @par Results
 * Every operation returns an @c int32_t (see ptpclass::Result): 0 success; 2 a lock not taken or
 * not released, too little data or a string that failed to convert; 3 memory exhausted; 7 the
 * transport or camera-data function it needs is missing; 10 a companion failed to load
 * (GetModelPropDesc: the camera-data library does not know the property); 96 a missing or bad
 * argument or a device handle that no session holds; 100 a value buffer too small. Any other value
 * is the transport's result, passed through: the built-in transport gives the camera's PTP response
 * code (0x2002 to 0x2FFF) when the camera refuses, and its own codes from 0x10001 up; or a code
 * that a callback stored.
 *
 * @par Callbacks
 * Variable-length data flow through a CallerCallbacks record that the caller fills for one call.
 * Order: @c onBegin once (kind 3: data will come through @c onItem; kind 1: data will be pulled
 * through @c onSupply), then the deliveries, then @c onEnd exactly once. Each callback answers
 * through its @c err word: on entry it holds the operation's current result; leave it or store 0 to
 * go on, store anything else to stop the operation with that code. A code from @c onBegin ends the
 * operation without @c onEnd. Items are valid only during the call that receives them. Callbacks
 * run on the calling thread, with the camera's lock held: they must not call the library for the
 * same camera.
 *
 * @par Locks
 * Each camera has one machine-wide lock shared by every thread and process; an operation waits for
 * it without a time limit. A session's operations are therefore serialised, also across processes.
 * The locks are not re-entrant.
 *
 * @par Strings and sizes
 * Strings at this interface are NUL-terminated UTF-8 (the system's ANSI code page on Windows), in
 * 260-byte fields where records hold them. Times are seconds since 1970-01-01 UTC. Size arguments
 * are in/out: capacity in, bytes written out.
 */

#include <cstdint>

#include "ptpclass/abi.h"
#include "ptpclass/records.h"

namespace ptpclass {

/**
 * The library's camera-control object: 95 operations in a fixed binary slot order.
 *
 * There is one object per process, from pGet_qxCPTPClass(); it is never deleted. Operations on an
 * open camera take the @c device handle that OpenSession returned. The object itself holds no
 * in-process lock: operations on different cameras may run on different threads at once.
 */
class CPTPClass {
 public:
  /**
   * Lists the attached cameras.
   *
   * Each camera is handed to @c onItem as a 340-byte block: an ItemRecord (tag 0x00010000, count 1,
   * elementSize 328) followed by the camera's CameraModelEntry, which the caller copies (it is
   * valid only during the call; it need not be aligned) and later passes to OpenSession. Callbacks,
   * in order: @c onBegin(kind 3), @c onItem once per camera, @c onEnd. With no camera attached:
   * @c onBegin and @c onEnd only. A code stored by @c onBegin ends the call at once without
   * @c onEnd; one stored by @c onItem stops the delivery, @c onEnd still runs and that code is
   * returned.
   *
   * Locks the machine-wide enumeration lock for the whole call, callbacks included; a callback must
   * not enumerate again.
   * @param cameraCount Receives the number of attached cameras; required.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem.
   * @return 0; 96 a missing pointer or callback; 7 no transport; 2 the enumeration lock was not
   *         taken or not released; 3 no memory; the transport's result (no callback is called
   *         then); or the code a callback stored.
   */
  /*  0 */ virtual int32_t GetCameraModels(uint32_t* cameraCount, CallerCallbacks* callbacks) = 0;
  /**
   * Opens a session on a listed camera.
   *
   * While it holds the camera's lock the call opens the transport session and reads the camera's
   * transfer limits (properties 0xD02E, 0xD02F), its model name (0xD032) and, unless the entry's
   * @c modelType is 1, its capability word (0xD030) and settings block. Any failure after the
   * transport opened undoes everything: the transport session is closed, @p out is set to 0 and
   * nothing is kept.
   *
   * Events: from now until CloseSession returns, the transport calls @p eventCallback with (flags,
   * value1, value2, eventUserData) on a thread of its own, in the order the camera raised them. For
   * the built-in transport @c flags is 0x00010000 | the PTP event code (for instance 0x4002
   * ObjectAdded, value1 the new handle), plus 0x00040000 when the camera ended an abandoned chunked
   * read (the library then gives back the lock that ReadObjectChunk left held). The function must
   * not wait for anything the thread calling CloseSession holds; CloseSession waits for it to
   * return. Its return value is passed to the transport.
   * @param entry A CameraModelEntry that GetCameraModels delivered; required.
   * @param eventCallback The caller's event function; required (96 without one). Pass a function
   *        that does nothing when events are of no interest.
   * @param eventUserData Handed back unchanged as the event function's last argument.
   * @param out Receives the non-zero device handle that every other operation takes; required.
   * @param ignored Not used; pass 0.
   * @return 0; 96 a missing argument; 7 the transport lacks its open or close function; 3 no memory
   *         or no session table; 2 the camera's lock was not taken, or not released after an open
   *         that succeeded (the session then stays open); the transport's result; or the result of
   *         a property read at open.
   */
  /*  1 */ virtual int32_t OpenSession(const CameraModelEntry* entry, EventCallback eventCallback,
                                      uintptr_t eventUserData, uint32_t* out, uint32_t ignored) = 0;
  /**
   * Closes a session and frees everything the library kept for it.
   *
   * A chunked read that ReadObjectChunk left open is ended first (closing request, lock taken
   * over), so the close never waits on it. When the transport refuses the close the session stays
   * fully open and may be closed again. Once this returns, the event function is not called any
   * more. Locks the camera's lock for the whole call.
   * @param device Handle from OpenSession; dead after a successful close.
   * @return 0; 96 device 0 or no session; 7 no transport close function; 3 no session table; 2 the
   *         lock was not taken, or not released after the close (the session is closed
   *         nonetheless); else the transport's result.
   */
  /*  2 */ virtual int32_t CloseSession(uint32_t device) = 0;
  /**
   * Sends a command block that the caller built completely, for operations without a method here.
   *
   * Nothing is stamped or added: the session and transaction ids, the parameter count, @c nextPhase
   * and the sizes are the caller's, and the session's own transaction id does not advance. For
   * @c nextPhase 4 the outgoing data follow the 38-byte header inside @p command; for 3 the
   * camera's data land behind the 30-byte header of @p response, never past @p capacity. Locks the
   * camera's lock for the whole call.
   * @param device Handle from OpenSession.
   * @param command Header (kCommandHeaderSize bytes) and outgoing data.
   * @param size Bytes of @p command, header included.
   * @param response Receives the response header and incoming data.
   * @param capacity Bytes available at @p response, header included.
   * @param received Receives the bytes the transport stored, header included.
   * @return 0; 96 device 0 or no session; 7 no send-command function; 3 no session table; 2 lock;
   *         else the transport's result.
   */
  /*  3 */ virtual int32_t SendRawCommand(uint32_t device, PtpCommandBlock* command, uint32_t size,
                                         PtpResponseBlock* response, uint32_t capacity,
                                         uint32_t* received) = 0;
  /**
   * Forwards to the transport's GetObjectListStatus.
   *
   * The value is passed through unchanged; its meaning is the transport's (the built-in transport
   * takes a @c uint32_t* and stores the number of objects on the camera). Locks the camera's lock
   * for the whole call.
   * @param device Handle from OpenSession.
   * @param value Passed to the transport unchanged.
   * @return 0; 7 the transport lacks the function (tested first); 96 no session; 2 lock; else the
   *         transport's result.
   */
  /*  4 */ virtual int32_t GetObjectListStatus(uint32_t device, uintptr_t value) = 0;
  /**
   * Forwards to the transport's RebuildObjectList.
   *
   * The value is passed through unchanged (the built-in transport re-reads the camera's storages,
   * then stores the object count through a non-null @c uint32_t*). Locks the camera's lock for the
   * whole call.
   * @param device Handle from OpenSession.
   * @param value Passed to the transport unchanged.
   * @return As GetObjectListStatus.
   */
  /*  5 */ virtual int32_t RebuildObjectList(uint32_t device, uintptr_t value) = 0;
  /**
   * Reads the camera's DeviceInfo dataset.
   *
   * Callbacks: @c onBegin(kind 3), then one ItemRecord per field in dataset order, tags 0x10010000
   * to 0x1001000D: StandardVersion (u16), VendorExtensionID (u32), VendorExtensionVersion (u16),
   * VendorExtensionDesc (string), FunctionalMode (u16), OperationsSupported, EventsSupported,
   * DevicePropertiesSupported, CaptureFormats, ImageFormats (u16 arrays), Manufacturer, Model,
   * DeviceVersion, SerialNumber (strings: count 1, elementSize 260, NUL-terminated UTF-8). A short
   * dataset delivers the fields that begin inside it. Then @c onEnd. The transaction carries
   * session and transaction id 0 and does not advance the session's id. Locks the camera's lock for
   * the whole call; the callbacks run on the calling thread while it is held and must not call the
   * library for this camera.
   * @param device Handle from OpenSession.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 2 when a
   *         string cannot be converted, or the code a callback stored.
   */
  /*  6 */ virtual int32_t GetDeviceInfo(uint32_t device, CallerCallbacks* callbacks) = 0;
  /**
   * Lists the camera's storages.
   *
   * Callbacks: @c onBegin(kind 3), one ItemRecord (tag 0x10040000, count = number of storages,
   * elementSize 4) followed by the 32-bit storage IDs, then @c onEnd. Locks the camera's lock for
   * the whole call; the callbacks run on the calling thread while it is held and must not call the
   * library for this camera.
   * @param device Handle from OpenSession.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 2 when the
   *         reply is shorter than the array's count (no callback), or the code a callback stored.
   */
  /*  7 */ virtual int32_t GetStorageIDs(uint32_t device, CallerCallbacks* callbacks) = 0;
  /**
   * Reads one storage's StorageInfo into a caller's record.
   *
   * Strings arrive as NUL-terminated UTF-8 with their byte length (terminator included, 0 when
   * empty). A dataset too short for its fixed part leaves the record untouched; one whose string
   * runs past the data fills the fields before it. Both return 2. Locks the camera's lock for the
   * whole call.
   * @param device Handle from OpenSession.
   * @param storageId A storage ID from GetStorageIDs.
   * @param record Filled on success; required.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 2 for a
   *         short dataset or a string that cannot be converted.
   */
  /*  8 */ virtual int32_t GetStorageInfo(uint32_t device, uint32_t storageId,
                                         StorageInfoRecord* record) = 0;
  /**
   * Counts the objects that match a storage, format and parent.
   *
   * @param device Handle from OpenSession.
   * @param storageId Storage ID, or 0xFFFFFFFF for every storage.
   * @param format Object format code (low 16 bits sent), or 0 for any format.
   * @param parent Parent object handle; 0 for any parent, 0xFFFFFFFF for the root only (the
   *        camera's PTP conventions).
   * @param count Receives response parameter 1 (0 when the transaction failed before a response);
   *        required. Locks the camera's lock for the whole call.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; else the transport's result (the built-in transport returns the camera's PTP
   *         response code, 0x2002 to 0x2FFF, when the camera refuses).
   */
  /*  9 */ virtual int32_t GetNumObjects(uint32_t device, uint32_t storageId, uint32_t format,
                                        uint32_t parent, uint32_t* count) = 0;
  /**
   * Lists the handles of the objects that match a storage, format and parent.
   *
   * Callbacks: @c onBegin(kind 3), one ItemRecord (tag 0x10070000, count = number of handles,
   * elementSize 4) followed by the 32-bit handles in the camera's order, then @c onEnd. Locks the
   * camera's lock for the whole call; the callbacks run on the calling thread while it is held and
   * must not call the library for this camera.
   * @param device Handle from OpenSession.
   * @param storageId Storage ID, or 0xFFFFFFFF for every storage.
   * @param format Object format code (low 16 bits sent), or 0 for any.
   * @param parent Parent handle: 0 any, 0xFFFFFFFF root only, else that folder's children.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 2 for a
   *         reply shorter than the array's count (no callback), or the code a callback stored.
   */
  /* 10 */ virtual int32_t GetObjectHandles(uint32_t device, uint32_t storageId, uint32_t format,
                                           uint32_t parent, CallerCallbacks* callbacks) = 0;
  /**
   * Reads one object's ObjectInfo into a caller's record.
   *
   * The numeric fields are copied as received; Filename and Keywords arrive as UTF-8 with their
   * byte length; CaptureDate and ModificationDate become seconds since 1970 UTC (0 for an empty
   * date, -1 for one that cannot be read, which is no error). Locks the camera's lock for the whole
   * call.
   * @param device Handle from OpenSession.
   * @param object An object handle.
   * @param record Filled on success; untouched when the transaction fails or the reply has no data;
   *        required.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 2 for a
   *         reply without data or shorter than the dataset's fixed part (record untouched), or a
   *         string that runs past the data or cannot be converted (the fields before it filled).
   */
  /* 11 */ virtual int32_t GetObjectInfo(uint32_t device, uint32_t object,
                                        ObjectInfoRecord* record) = 0;
  /**
   * Downloads an object, handing its bytes to @c onItem.
   *
   * @p mode 1: one standard GetObject transaction; the object must fit the session's largest read
   * (@c maxReadSize, property 0xD02E); @p size is not used. Callbacks: @c onBegin(kind 3), one
   * @c onItem with all the bytes (raw data, not an ItemRecord), @c onEnd.
   *
   * Any other @p mode (use 0): the whole call is ReadObjectRange(device, object, 0, size,
   * callbacks): the object is read in chunks of @c maxReadSize, @c onItem once per chunk in order,
   * with progress through @c onProgress as @c progressMode asks (3: before each chunk and 100 at
   * the end; 2: 100 at the end). A code stored by a callback cancels: the result is that code; the
   * camera's sequence is ended properly. Prefer this mode for files. Locks the camera's lock for
   * the whole call; the callbacks run on the calling thread while it is held and must not call the
   * library for this camera.
   * @param device Handle from OpenSession.
   * @param object The object's handle.
   * @param size The object's size in bytes (ObjectInfoRecord::ObjectCompressedSize); chunked mode
   *        only; 0, and 0xFFFFFFFF (a camera's mark for 4 GiB or more), are refused with 96.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem; @c onProgress optional.
   * @param mode 1 standard transfer, anything else chunked (only the low 16 bits count).
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 2 for a
   *         reply without data (no callback), or the code a callback stored.
   */
  /* 12 */ virtual int32_t GetObject(uint32_t device, uint32_t object, uint32_t size,
                                    CallerCallbacks* callbacks, uint32_t mode) = 0;
  /**
   * Downloads an object's thumbnail, handing its bytes to @c onItem.
   *
   * Callbacks: @c onBegin(kind 3), one @c onItem with the thumbnail (raw bytes; size 0 when the
   * camera sent none), @c onEnd. The thumbnail must fit @c maxReadSize. Locks the camera's lock for
   * the whole call; the callbacks run on the calling thread while it is held and must not call the
   * library for this camera.
   * @param device Handle from OpenSession.
   * @param object The object's handle.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also the code a
   *         callback stored.
   */
  /* 13 */ virtual int32_t GetThumb(uint32_t device, uint32_t object,
                                   CallerCallbacks* callbacks) = 0;
  /**
   * Deletes an object (or, with the camera's PTP conventions, several).
   *
   * @param device Handle from OpenSession.
   * @param object Object handle, or 0xFFFFFFFF for all objects.
   * @param format With 0xFFFFFFFF: only objects of this format (low 16 bits sent); 0 for any. Locks
   *        the camera's lock for the whole call.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; else the transport's result (the built-in transport returns the camera's PTP
   *         response code, 0x2002 to 0x2FFF, when the camera refuses).
   */
  /* 14 */ virtual int32_t DeleteObject(uint32_t device, uint32_t object, uint32_t format) = 0;
  /**
   * Announces a new object to the camera; SendObject sends its data next, on the same session.
   *
   * The record's numeric fields are sent as they are; @c filename and @c keywords (NUL-terminated
   * UTF-8, their length fields ignored) and the two times (seconds since 1970 UTC, sent as PTP
   * DateTime strings) are encoded. Locks the camera's lock for the whole call.
   * @param device Handle from OpenSession.
   * @param storageId Destination storage, or 0 for the camera's choice.
   * @param parent Destination folder handle, or 0 / 0xFFFFFFFF for the root (camera's conventions).
   * @param record The object's description; required.
   * @param storageOut Receives the storage the camera chose (response parameter 1); required.
   * @param parentOut Receives the parent the camera chose (response parameter 2); required.
   * @param objectOut Receives the new object's handle (response parameter 3); required.
   * @return 0; 96 a missing argument, no session, a string longer than 254 characters or a negative
   *         time (nothing sent); 7; 2 lock; 3 no memory; else the transport's result (outputs are
   *         then not written).
   */
  /* 15 */ virtual int32_t SendObjectInfo(uint32_t device, uint32_t storageId, uint32_t parent,
                                         const ObjectInfoRecord* record, uint32_t* storageOut,
                                         uint32_t* parentOut, uint32_t* objectOut) = 0;
  /**
   * Sends the data of the object that SendObjectInfo announced, pulling them from @c onSupply.
   *
   * Callbacks: @c onBegin(kind 1), then @c onSupply once per chunk: the library passes a buffer and
   * in
   * @c *length the most it takes (the session's @c maxWriteSize, property 0xD02F, or what remains);
   * the caller writes up to that many bytes and stores the number written in @c *length (0, or more
   * than offered, fails with 96).
   * @c onProgress as @c progressMode asks (3: after each chunk and 100 at the end; 2: 100 at the
   * end); a code stored there cancels: the next @c onSupply finds it in its err word and the
   * transfer stops unless that callback stores 0 again; the result is then the cancel code. Finally
   * @c onEnd. A transfer that stops early is closed on the camera. An object of size 0 is one
   * request without data. Locks the camera's lock for the whole call; the callbacks run on the
   * calling thread while it is held and must not call the library for this camera.
   * @param device Handle from OpenSession.
   * @param size The object's size in bytes, as announced.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onSupply; @c onProgress optional.
   * @param mode 1 standard SendObject (@p size must not exceed @c maxWriteSize); anything else (use
   *        0) the vendor's chunked upload. Only the low 16 bits count.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 96 for an
   *         empty supply or, in mode 1, an object larger than @c maxWriteSize, or the code a
   *         callback stored.
   */
  /* 16 */ virtual int32_t SendObject(uint32_t device, uint32_t size, CallerCallbacks* callbacks,
                                     uint32_t mode) = 0;
  /**
   * Asks the camera to capture.
   *
   * The new object is not reported by this call: the camera raises ObjectAdded (0x4002, value1 the
   * new handle) and CaptureComplete (0x400D) through the session's event function.
   * @param device Handle from OpenSession.
   * @param storageId Destination storage, or 0 for the camera's choice.
   * @param format Object format (low 16 bits sent), or 0 for the camera's choice. Locks the
   *        camera's lock for the whole call.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; else the transport's result (the built-in transport returns the camera's PTP
   *         response code, 0x2002 to 0x2FFF, when the camera refuses).
   */
  /* 17 */ virtual int32_t InitiateCapture(uint32_t device, uint32_t storageId,
                                          uint32_t format) = 0;
  /**
   * Formats a storage: every object on it is gone.
   *
   * @param device Handle from OpenSession.
   * @param storageId The storage.
   * @param filesystemFormat Filesystem type (low 16 bits sent), 0 for the camera's default. Locks
   *        the camera's lock for the whole call.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; else the transport's result (the built-in transport returns the camera's PTP
   *         response code, 0x2002 to 0x2FFF, when the camera refuses).
   */
  /* 18 */ virtual int32_t FormatStore(uint32_t device, uint32_t storageId,
                                      uint32_t filesystemFormat) = 0;
  /**
   * Changes an object's protection status.
   *
   * @param device Handle from OpenSession.
   * @param object The object's handle.
   * @param protection 0 no protection, 1 read-only (low 16 bits sent). Locks the camera's lock for
   *        the whole call.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; else the transport's result (the built-in transport returns the camera's PTP
   *         response code, 0x2002 to 0x2FFF, when the camera refuses).
   */
  /* 19 */ virtual int32_t SetObjectProtection(uint32_t device, uint32_t object,
                                              uint32_t protection) = 0;
  /**
   * Reads a property's descriptor, from the camera-data library when it knows the property for this
   * camera model, else from the camera.
   *
   * Callbacks: @c onBegin(kind 3), then one ItemRecord per field, in order: 0x10140000 PropertyCode
   * (u16), 0x10140001 DataType (u16), 0x10140002 GetSet (u8, 1 settable), 0x10140003
   * FactoryDefaultValue, 0x10140004 CurrentValue, 0x10140005 FormFlag (u8); for form 1 (range)
   * 0x10140006 Minimum, 0x10140007 Maximum, 0x10140008 Step; for form 2 (enumeration) 0x10140106
   * NumberOfValues (u16) then one 0x10140107 per supported value; then @c onEnd. Value records have
   * the property's data type: a scalar is count 1 of its size, an array count elements, a string
   * count 1, elementSize 260, NUL-terminated UTF-8. When the library gives the descriptor but not
   * the value, CurrentValue comes from the camera; if that read fails, the library's value is
   * delivered and @c onEnd finds the read's result in its err word. The camera's data type is
   * remembered for the session, so later value reads are shorter. Locks the camera's lock for the
   * whole call; the callbacks run on the calling thread while it is held and must not call the
   * library for this camera.
   * @param device Handle from OpenSession.
   * @param code Property code (low 16 bits); codes below 0x1000 are model attributes only the
   *        camera-data library knows.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem.
   * @param requireModelData 1: fail with 7 when the camera-data library is not loaded; 0: do
   *        without it.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 2 for a
   *         reply without data or a failed camera-data read, or the code a callback stored.
   */
  /* 20 */ virtual int32_t GetDevicePropDesc(uint32_t device, uint32_t code,
                                            CallerCallbacks* callbacks,
                                            int32_t requireModelData) = 0;
  /**
   * Reads a property's current value in native form.
   *
   * Native form: a scalar as its little-endian bytes; an array as a u32 count followed by the
   * elements; a string as a count byte (bytes including the NUL, 0 for an empty string) followed by
   * the NUL-terminated UTF-8 text. The form carries no type: the type is the descriptor's DataType.
   * The camera-data library answers when it knows the value for this model, else the camera. Locks
   * the camera's lock for the whole call.
   * @param device Handle from OpenSession.
   * @param code Property code (low 16 bits).
   * @param buffer Receives the value; required.
   * @param size In: bytes available at @p buffer. Out: bytes written. Required.
   * @param requireModelData 1: fail with 7 when the camera-data library is not loaded.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 100 when
   *         the value is larger than @p *size (which keeps its value; retry with a larger buffer),
   *         2 for a reply without data.
   */
  /* 21 */ virtual int32_t GetDevicePropValue(uint32_t device, uint32_t code, void* buffer,
                                             uint32_t* size, int32_t requireModelData) = 0;
  /**
   * Sets a property on the camera (never through the camera-data library).
   *
   * The value is given in native form (see GetDevicePropValue) and encoded by the property's data
   * type, which the library learns from the descriptor when it does not know it yet. A
   * DevicePropChanged event (0x4006) follows when the camera changes the value. Locks the camera's
   * lock for the whole call.
   * @param device Handle from OpenSession.
   * @param code Property code (low 16 bits).
   * @param value The value in native form, as long as its type says; required.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 96 when
   *         the encoded value exceeds @c maxWriteSize, 2 for a string that cannot be converted. A
   *         camera refusing the value returns its response code (0x201C invalid value, 0x200F
   *         read-only, ...).
   */
  /* 22 */ virtual int32_t SetDevicePropValue(uint32_t device, uint32_t code,
                                             const void* value) = 0;
  /**
   * Reads a byte range of an object in chunks of the session's @c maxReadSize.
   *
   * Callbacks: @c onBegin(kind 3); @c onItem once per chunk with the raw bytes (not an ItemRecord);
   * @c onProgress, when set and @c progressMode is 3, after each delivered chunk with the
   * percentage received before it, and with 100 at the end (also in mode 2); @c onEnd. A code
   * stored by @c onItem or @c onProgress cancels: later chunks are not delivered (the camera is
   * told to stop, or they are read and dropped where the camera cannot stop a sequence), no final
   * 100 is reported, @c onEnd runs, and the code is the result. Locks the camera's lock for the
   * whole call; the callbacks run on the calling thread while it is held and must not call the
   * library for this camera.
   * @param device Handle from OpenSession.
   * @param object The object's handle.
   * @param offset First byte to read.
   * @param count Bytes to read; 0, or a range past the last 32-bit offset, is refused with 96.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem; @c onProgress optional.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 2 for a
   *         reply without data, or the code a callback stored.
   */
  /* 23 */ virtual int32_t ReadObjectRange(uint32_t device, uint32_t object, uint32_t offset,
                                          uint32_t count, CallerCallbacks* callbacks) = 0;
  /**
   * Issues vendor operation 0x9001 with two parameters and returns the first two response
   * parameters.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param value1 Request parameter 1.
   * @param value2 Request parameter 2.
   * @param out1 Receives response parameter 1 whatever the result (0 when no response came);
   *        required.
   * @param out2 Receives response parameter 2 likewise; required.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 24 */ virtual int32_t VendorOp9001(uint32_t device, uint32_t value1, uint32_t value2,
                                       uint32_t* out1, uint32_t* out2) = 0;
  /**
   * Issues vendor operation 0x9002 with two parameters, no data.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param value1 Request parameter 1.
   * @param value2 Request parameter 2.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 25 */ virtual int32_t VendorOp9002(uint32_t device, uint32_t value1, uint32_t value2) = 0;
  /**
   * Issues vendor operation 0x9003 without parameters or data.
   *
   * The library gives the operation no meaning; the camera does. Locks the camera's lock for its
   * one transaction.
   * @param device Handle from OpenSession.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 26 */ virtual int32_t VendorOp9003(uint32_t device) = 0;
  /**
   * Sends a text to the camera with vendor operation 0x9006 (as a PTP string) and returns response
   * parameter 1.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param text NUL-terminated UTF-8, at most 254 characters (a PTP string holds 255 units with the
   *        terminator); required.
   * @param out Receives response parameter 1 whatever the result; required.
   * @return 0; 96 a missing pointer, a text too long or not convertible (nothing sent), or no
   *         session; 3 no memory; 7; 2 lock; else the transport's result.
   */
  /* 27 */ virtual int32_t SendVendorString9006(uint32_t device, const char* text,
                                              uint32_t* out) = 0;
  /**
   * Issues vendor operation 0x9008 without parameters or data.
   *
   * The library gives the operation no meaning; the camera does. Locks the camera's lock for its
   * one transaction.
   * @param device Handle from OpenSession.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 28 */ virtual int32_t VendorOp9008(uint32_t device) = 0;
  /**
   * Issues vendor operation 0x9009 without parameters or data.
   *
   * The library gives the operation no meaning; the camera does. Locks the camera's lock for its
   * one transaction.
   * @param device Handle from OpenSession.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 29 */ virtual int32_t VendorOp9009(uint32_t device) = 0;
  /**
   * Issues vendor operation 0x900A without parameters or data.
   *
   * The library gives the operation no meaning; the camera does. Locks the camera's lock for its
   * one transaction.
   * @param device Handle from OpenSession.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 30 */ virtual int32_t VendorOp900A(uint32_t device) = 0;
  /**
   * Issues vendor operation 0x900B without parameters or data.
   *
   * The library gives the operation no meaning; the camera does. Locks the camera's lock for its
   * one transaction.
   * @param device Handle from OpenSession.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 31 */ virtual int32_t VendorOp900B(uint32_t device) = 0;
  /**
   * Issues vendor operation 0x900C without parameters or data.
   *
   * The library gives the operation no meaning; the camera does. Locks the camera's lock for its
   * one transaction.
   * @param device Handle from OpenSession.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 32 */ virtual int32_t VendorOp900C(uint32_t device) = 0;
  /**
   * Issues vendor operation 0x900D with one parameter, no data.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param value Request parameter 1, sent unchanged.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 33 */ virtual int32_t VendorOp900D(uint32_t device, uint32_t value) = 0;
  /**
   * Reads at most 20 bytes with vendor operation 0x900E into a caller's buffer.
   *
   * Only whole 32-bit words are copied, and only when the transaction succeeded. Locks the camera's
   * lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param destination20 At least 20 bytes; required.
   * @return 0; 96; 7; 2 lock, or a reply without data; 3; else the transport's result.
   */
  /* 34 */ virtual int32_t GetVendorData900E(uint32_t device, void* destination20) = 0;
  /**
   * Reads a list of 16-byte records with vendor operation 0x900F.
   *
   * Callbacks: @c onBegin(kind 3), one ItemRecord (tag 0x900F0000, count 1, elementSize 16, then
   * the record's bytes; size 28) per whole record in the reply, @c onEnd. A reply with data but no
   * whole record returns 0 without any callback. Locks the camera's lock for the whole call; the
   * callbacks run on the calling thread while it is held and must not call the library for this
   * camera.
   * @param device Handle from OpenSession.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 2 for a
   *         reply without data, or the code a callback stored.
   */
  /* 35 */ virtual int32_t GetVendorData900F(uint32_t device, CallerCallbacks* callbacks) = 0;
  /**
   * Reads up to 65536 bytes with vendor operation 0x9010.
   *
   * Callbacks: @c onBegin(kind 3), one @c onItem with the reply's raw data, @c onEnd. Locks the
   * camera's lock for the whole call; the callbacks run on the calling thread while it is held and
   * must not call the library for this camera.
   * @param device Handle from OpenSession.
   * @param value Request parameter 1.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 2 for a
   *         reply without data, or the code a callback stored.
   */
  /* 36 */ virtual int32_t GetVendorData9010(uint32_t device, uint32_t value,
                                            CallerCallbacks* callbacks) = 0;
  /**
   * Sends up to 65536 bytes that @c onSupply provides with vendor operation 0x9011.
   *
   * Callbacks, all before the transaction: @c onBegin(kind 1), one @c onSupply (offered 65536
   * bytes; store the number written in @c *length), @c onEnd. A code stored by @c onSupply or
   * @c onEnd means nothing is sent and that code is returned. Locks the camera's lock for the whole
   * call; the callbacks run on the calling thread while it is held and must not call the library
   * for this camera.
   * @param device Handle from OpenSession.
   * @param value Request parameter 1.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onSupply.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 96 for a
   *         supply larger than offered, or the code a callback stored.
   */
  /* 37 */ virtual int32_t SendVendorData9011(uint32_t device, uint32_t value,
                                             CallerCallbacks* callbacks) = 0;
  /**
   * Issues vendor operation 0x9012 without parameters and returns response parameter 1.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param out Receives response parameter 1 whatever the result (0 when no response came);
   *        required.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 38 */ virtual int32_t VendorOp9012(uint32_t device, uint32_t* out) = 0;
  /**
   * Reads a block with vendor operation 0x9013 (at most @c maxReadSize bytes; may be empty).
   *
   * Callbacks: @c onBegin(kind 3), one @c onItem with the raw data (size 0 for an empty reply),
   * @c onEnd. Locks the camera's lock for the whole call; the callbacks run on the calling thread
   * while it is held and must not call the library for this camera.
   * @param device Handle from OpenSession.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also the code a
   *         callback stored.
   */
  /* 39 */ virtual int32_t GetVendorData9013(uint32_t device, CallerCallbacks* callbacks) = 0;
  /**
   * Issues vendor operation 0x9014 without parameters or data.
   *
   * The library gives the operation no meaning; the camera does. Locks the camera's lock for its
   * one transaction.
   * @param device Handle from OpenSession.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 40 */ virtual int32_t VendorOp9014(uint32_t device) = 0;
  /**
   * Issues vendor operation 0x9015 without parameters or data.
   *
   * The library gives the operation no meaning; the camera does. Locks the camera's lock for its
   * one transaction.
   * @param device Handle from OpenSession.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 41 */ virtual int32_t VendorOp9015(uint32_t device) = 0;
  /**
   * Issues vendor operation 0x9018 without parameters or data.
   *
   * The library gives the operation no meaning; the camera does. Locks the camera's lock for its
   * one transaction.
   * @param device Handle from OpenSession.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 42 */ virtual int32_t VendorOp9018(uint32_t device) = 0;
  /**
   * Sends one piece of the object being uploaded with vendor operation 0x9019.
   *
   * For an upload that the caller splits itself after SendObjectInfo; SendObject does the whole
   * sequence. Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param offset The piece's offset within the object.
   * @param length Bytes at @p source; 0 is refused with 96.
   * @param sequence ChunkSequence: kChunkWhole, kChunkFirst, kChunkMiddle or kChunkLast.
   * @param source The piece; required.
   * @return 0; 96; 7; 2 lock; 3 no memory; else the transport's result.
   */
  /* 43 */ virtual int32_t WriteObjectChunk(uint32_t device, uint32_t offset, uint32_t length,
                                           uint32_t sequence, const void* source) = 0;
  /**
   * Issues vendor operation 0x901A without parameters or data.
   *
   * The library gives the operation no meaning; the camera does. Locks the camera's lock for its
   * one transaction.
   * @param device Handle from OpenSession.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 44 */ virtual int32_t VendorOp901A(uint32_t device) = 0;
  /**
   * Reads one chunk of an object with vendor operation 0x901B, the caller choosing the pieces.
   *
   * Locks: a chunk of sequence kChunkFirst that succeeds keeps the camera's lock held when the call
   * returns, so no one else can come between the chunks: the caller must go on with kChunkMiddle
   * chunks and end with kChunkLast, which gives the lock back, before it calls anything else for
   * this camera. A camera that ends an abandoned sequence (event flag 0x40000), or CloseSession,
   * gives it back too. kChunkWhole takes and releases the lock within the call.
   * @param device Handle from OpenSession.
   * @param object The object's handle.
   * @param offset The chunk's offset within the object.
   * @param size Bytes asked for (a camera sends at most its @c maxReadSize); 0 is refused with 96.
   * @param sequence ChunkSequence of this chunk.
   * @param count Receives response parameter 1 (the bytes the camera sent) on success; required.
   * @param destination At least @p size bytes; receives the data; required.
   * @return 0; 96; 7; 2 lock, or a reply whose length differs from @p *count (nothing copied); 3 no
   *         memory; else the transport's result.
   */
  /* 45 */ virtual int32_t ReadObjectChunk(uint32_t device, uint32_t object, uint32_t offset,
                                          uint32_t size, uint32_t sequence, uint32_t* count,
                                          void* destination) = 0;
  /**
   * Issues vendor operation 0x901C with three parameters, no data.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param value1 Request parameter 1.
   * @param value2 Request parameter 2.
   * @param value3 Request parameter 3.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 46 */ virtual int32_t VendorOp901C(uint32_t device, uint32_t value1, uint32_t value2,
                                       uint32_t value3) = 0;
  /**
   * Reads a block of at most 25600 bytes with vendor operation 0x901D.
   *
   * Callbacks: @c onBegin(kind 3), one @c onItem with the raw data, whose length is response
   * parameter 1, @c onEnd. Locks the camera's lock for the whole call; the callbacks run on the
   * calling thread while it is held and must not call the library for this camera.
   * @param device Handle from OpenSession.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 2 when the
   *         data's length differs from response parameter 1 (no callback), or the code a callback
   *         stored.
   */
  /* 47 */ virtual int32_t GetVendorData901D(uint32_t device, CallerCallbacks* callbacks) = 0;
  /**
   * Issues vendor operation 0x901E with one parameter and returns response parameter 1.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param value Request parameter 1.
   * @param out Receives response parameter 1 on success only, else left as it was; required.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 48 */ virtual int32_t VendorOp901E(uint32_t device, uint32_t value, uint32_t* out) = 0;
  /**
   * Issues vendor operation 0x901F with one parameter, no data.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param value Request parameter 1, sent unchanged.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 49 */ virtual int32_t VendorOp901F(uint32_t device, uint32_t value) = 0;
  /**
   * Reads an array of 16-bit values with vendor operation 0x9020.
   *
   * Callbacks: @c onBegin(kind 3), one ItemRecord (tag 0x90200000, count = number of values,
   * elementSize 2) followed by the values, @c onEnd. Locks the camera's lock for the whole call;
   * the callbacks run on the calling thread while it is held and must not call the library for this
   * camera.
   * @param device Handle from OpenSession.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also 2 for a
   *         reply shorter than its array (no callback), or the code a callback stored.
   */
  /* 50 */ virtual int32_t GetVendorData9020(uint32_t device, CallerCallbacks* callbacks) = 0;
  /**
   * Reads a list of entries with vendor operation 0x9021.
   *
   * Callbacks: @c onBegin(kind 3), then per entry one ItemRecord (tag 0x90210000, count 1,
   * elementSize 279) followed by a VendorEntryRecord (size 291), for as many entries as response
   * parameter 1 gives and the reply holds, then @c onEnd. No entry: 0 without any callback. Locks
   * the camera's lock for the whole call; the callbacks run on the calling thread while it is held
   * and must not call the library for this camera.
   * @param device Handle from OpenSession.
   * @param value1 Request parameter 1.
   * @param value2 Request parameter 2 (16 bits, zero-extended).
   * @param value3 Request parameter 3.
   * @param value4 Request parameter 4.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem.
   * @return 0 on success; 96 device 0, a missing argument or no session for @p device; 7 the
   *         transport lacks its send-command function; 2 the camera's lock was not taken or not
   *         released; 3 no memory; else the transport's result (the built-in transport returns the
   *         camera's PTP response code, 0x2002 to 0x2FFF, when the camera refuses). Also the code a
   *         callback stored.
   */
  /* 51 */ virtual int32_t GetVendorData9021(uint32_t device, uint32_t value1, uint16_t value2,
                                            uint32_t value3, uint32_t value4,
                                            CallerCallbacks* callbacks) = 0;
  /**
   * Issues vendor operation 0x9022 without parameters or data.
   *
   * The library gives the operation no meaning; the camera does. Locks the camera's lock for its
   * one transaction.
   * @param device Handle from OpenSession.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 52 */ virtual int32_t VendorOp9022(uint32_t device) = 0;
  /**
   * Issues vendor operation 0x9023 without parameters or data.
   *
   * The library gives the operation no meaning; the camera does. Locks the camera's lock for its
   * one transaction.
   * @param device Handle from OpenSession.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 53 */ virtual int32_t VendorOp9023(uint32_t device) = 0;
  /**
   * Issues vendor operation 0x9A01 without parameters or data.
   *
   * The library gives the operation no meaning; the camera does. Locks the camera's lock for its
   * one transaction.
   * @param device Handle from OpenSession.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 54 */ virtual int32_t VendorOp9A01(uint32_t device) = 0;
  /**
   * Issues vendor operation 0x9A02 without parameters or data.
   *
   * The library gives the operation no meaning; the camera does. Locks the camera's lock for its
   * one transaction.
   * @param device Handle from OpenSession.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 55 */ virtual int32_t VendorOp9A02(uint32_t device) = 0;
  /**
   * Issues vendor operation 0x9A03 with one parameter and returns response parameter 1.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param value Request parameter 1.
   * @param out Receives response parameter 1 whatever the result (0 when no response came);
   *        required.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 56 */ virtual int32_t VendorOp9A03(uint32_t device, uint32_t value, uint32_t* out) = 0;
  /**
   * Reads at most @p size bytes with vendor operation 0x9A04 (parameters value, size).
   *
   * Data that arrived are copied even when the transaction then failed. Locks the camera's lock for
   * its one transaction.
   * @param device Handle from OpenSession.
   * @param value Request parameter 1.
   * @param size Request parameter 2 and the most bytes accepted; 0 is allowed.
   * @param destination At least @p size bytes; required.
   * @return 0; 96; 7; 2 lock, or a successful reply without data; 3; else the transport's result.
   */
  /* 57 */ virtual int32_t GetVendorData9A04(uint32_t device, uint32_t value, uint32_t size,
                                            void* destination) = 0;
  /**
   * Issues vendor operation 0x9A05 with three parameters, no data.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param value1 Request parameter 1.
   * @param value2 Request parameter 2.
   * @param value3 Request parameter 3.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 58 */ virtual int32_t VendorOp9A05(uint32_t device, uint32_t value1, uint32_t value2,
                                       uint32_t value3) = 0;
  /**
   * Issues vendor operation 0x9A06 with one parameter, no data.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param value Request parameter 1, sent unchanged.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 59 */ virtual int32_t VendorOp9A06(uint32_t device, uint32_t value) = 0;
  /**
   * Sends exactly 40 bytes with vendor operation 0x9A07.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param source40 40 bytes; required.
   * @return 0; 96; 7; 2 lock; 3; else the transport's result.
   */
  /* 60 */ virtual int32_t SendVendorData9A07(uint32_t device, const void* source40) = 0;
  /**
   * Reads at most 40 bytes with vendor operation 0x9A08 (parameter value).
   *
   * Whole 32-bit words of the data are copied, also when the transaction then failed. Locks the
   * camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param value Request parameter 1.
   * @param destination40 At least 40 bytes; required.
   * @return 0; 96; 7; 2 lock, or a successful reply without data; 3; else the transport's result.
   */
  /* 61 */ virtual int32_t GetVendorData9A08(uint32_t device, uint32_t value,
                                            void* destination40) = 0;
  /**
   * Sends @p size bytes with vendor operation 0x9A09 (parameter 1 = size).
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param size Bytes at @p source; 0 is refused with 96.
   * @param source The data; required.
   * @return 0; 96; 7; 2 lock; 3 no memory; else the transport's result.
   */
  /* 62 */ virtual int32_t SendVendorData9A09(uint32_t device, uint32_t size,
                                             const void* source) = 0;
  /**
   * Reads at most @p size bytes with vendor operation 0x9A0A (parameter 1 = size).
   *
   * The data are copied even when the transaction then failed, so @p destination may hold a partial
   * block; bytes beyond what arrived are left as they were. Locks the camera's lock for its one
   * transaction.
   * @param device Handle from OpenSession.
   * @param size The most bytes accepted; 0 is refused with 96.
   * @param destination At least @p size bytes; required.
   * @return 0; 96; 7; 2 lock, or a successful reply without data; 3 no memory; else the transport's
   *         result.
   */
  /* 63 */ virtual int32_t GetVendorData9A0A(uint32_t device, uint32_t size,
                                            void* destination) = 0;
  /**
   * Sends @p size bytes with vendor operation 0x9A0B (parameter 1 = size).
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param size Bytes at @p source; 0 is refused with 96.
   * @param source The data; required.
   * @return 0; 96; 7; 2 lock; 3 no memory; else the transport's result.
   */
  /* 64 */ virtual int32_t SendVendorData9A0B(uint32_t device, uint32_t size,
                                             const void* source) = 0;
  /**
   * Reads at most @p size bytes with vendor operation 0x9A0C (parameter 1 = size).
   *
   * The data are copied even when the transaction then failed, so @p destination may hold a partial
   * block; bytes beyond what arrived are left as they were. Locks the camera's lock for its one
   * transaction.
   * @param device Handle from OpenSession.
   * @param size The most bytes accepted; 0 is refused with 96.
   * @param destination At least @p size bytes; required.
   * @return 0; 96; 7; 2 lock, or a successful reply without data; 3 no memory; else the transport's
   *         result.
   */
  /* 65 */ virtual int32_t GetVendorData9A0C(uint32_t device, uint32_t size,
                                            void* destination) = 0;
  /**
   * Issues vendor operation 0x9A0D with one parameter, no data.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param value Request parameter 1, sent unchanged.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 66 */ virtual int32_t VendorOp9A0D(uint32_t device, uint32_t value) = 0;
  /**
   * Issues vendor operation 0x9A0E without parameters and returns response parameter 1.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param out Receives response parameter 1 whatever the result (0 when no response came);
   *        required.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 67 */ virtual int32_t VendorOp9A0E(uint32_t device, uint32_t* out) = 0;
  /**
   * Sends @p size bytes with vendor operation 0x9A0F (parameter 1 = size).
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param size Bytes at @p source; 0 is refused with 96.
   * @param source The data; required.
   * @return 0; 96; 7; 2 lock; 3 no memory; else the transport's result.
   */
  /* 68 */ virtual int32_t SendVendorData9A0F(uint32_t device, uint32_t size,
                                             const void* source) = 0;
  /**
   * Reads at most @p size bytes with vendor operation 0x9A10 (parameter 1 = size).
   *
   * The data are copied even when the transaction then failed, so @p destination may hold a partial
   * block; bytes beyond what arrived are left as they were. Locks the camera's lock for its one
   * transaction.
   * @param device Handle from OpenSession.
   * @param size The most bytes accepted; 0 is refused with 96.
   * @param destination At least @p size bytes; required.
   * @return 0; 96; 7; 2 lock, or a successful reply without data; 3 no memory; else the transport's
   *         result.
   */
  /* 69 */ virtual int32_t GetVendorData9A10(uint32_t device, uint32_t size,
                                            void* destination) = 0;
  /**
   * Sends @p size bytes with vendor operation 0x9A11 (parameter 1 = size).
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param size Bytes at @p source; 0 is refused with 96.
   * @param source The data; required.
   * @return 0; 96; 7; 2 lock; 3 no memory; else the transport's result.
   */
  /* 70 */ virtual int32_t SendVendorData9A11(uint32_t device, uint32_t size,
                                             const void* source) = 0;
  /**
   * Reads at most @p size bytes with vendor operation 0x9A12 (parameter 1 = size).
   *
   * The data are copied even when the transaction then failed, so @p destination may hold a partial
   * block; bytes beyond what arrived are left as they were. Locks the camera's lock for its one
   * transaction.
   * @param device Handle from OpenSession.
   * @param size The most bytes accepted; 0 is refused with 96.
   * @param destination At least @p size bytes; required.
   * @return 0; 96; 7; 2 lock, or a successful reply without data; 3 no memory; else the transport's
   *         result.
   */
  /* 71 */ virtual int32_t GetVendorData9A12(uint32_t device, uint32_t size,
                                            void* destination) = 0;
  /**
   * Sends @p size bytes with vendor operation 0x9A13 (parameter 1 = size).
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param size Bytes at @p source; 0 is refused with 96.
   * @param source The data; required.
   * @return 0; 96; 7; 2 lock; 3 no memory; else the transport's result.
   */
  /* 72 */ virtual int32_t SendVendorData9A13(uint32_t device, uint32_t size,
                                             const void* source) = 0;
  /**
   * Reads at most @p size bytes with vendor operation 0x9A14 (parameter 1 = size).
   *
   * The data are copied even when the transaction then failed, so @p destination may hold a partial
   * block; bytes beyond what arrived are left as they were. Locks the camera's lock for its one
   * transaction.
   * @param device Handle from OpenSession.
   * @param size The most bytes accepted; 0 is refused with 96.
   * @param destination At least @p size bytes; required.
   * @return 0; 96; 7; 2 lock, or a successful reply without data; 3 no memory; else the transport's
   *         result.
   */
  /* 73 */ virtual int32_t GetVendorData9A14(uint32_t device, uint32_t size,
                                            void* destination) = 0;
  /**
   * Issues vendor operation 0x9A15 without parameters and returns response parameter 1.
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param out Receives response parameter 1 whatever the result (0 when no response came);
   *        required.
   * @return 0; 96 device 0, a missing out pointer or no session; 7 no send-command function; 2
   *         lock; else the transport's result.
   */
  /* 74 */ virtual int32_t VendorOp9A15(uint32_t device, uint32_t* out) = 0;
  /**
   * Reads at most @p size bytes with vendor operation 0x9A16 (parameter 1 = size).
   *
   * The data are copied even when the transaction then failed, so @p destination may hold a partial
   * block; bytes beyond what arrived are left as they were. Locks the camera's lock for its one
   * transaction.
   * @param device Handle from OpenSession.
   * @param size The most bytes accepted; 0 is refused with 96.
   * @param destination At least @p size bytes; required.
   * @return 0; 96; 7; 2 lock, or a successful reply without data; 3 no memory; else the transport's
   *         result.
   */
  /* 75 */ virtual int32_t GetVendorData9A16(uint32_t device, uint32_t size,
                                            void* destination) = 0;
  /**
   * Sends @p size bytes with vendor operation 0x9A17 (parameter 1 = size).
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param size Bytes at @p source; 0 is refused with 96.
   * @param source The data; required.
   * @return 0; 96; 7; 2 lock; 3 no memory; else the transport's result.
   */
  /* 76 */ virtual int32_t SendVendorData9A17(uint32_t device, uint32_t size,
                                             const void* source) = 0;
  /**
   * Sends @p size bytes with vendor operation 0x9A18 (parameters value1, value2, value3, size).
   *
   * Locks the camera's lock for its one transaction.
   * @param device Handle from OpenSession.
   * @param value1 Request parameter 1.
   * @param value2 Request parameter 2.
   * @param value3 Request parameter 3.
   * @param size Request parameter 4 and the bytes at @p source; 0 is refused with 96.
   * @param source The data; required.
   * @return 0; 96; 7; 2 lock; 3 no memory; else the transport's result.
   */
  /* 77 */ virtual int32_t SendVendorData9A18(uint32_t device, uint32_t value1, uint32_t value2,
                                             uint32_t value3, uint32_t size,
                                             const void* source) = 0;
  /**
   * Reads at most @p size bytes with vendor operation 0x9A19 (parameter 1 = size).
   *
   * The data are copied even when the transaction then failed, so @p destination may hold a partial
   * block; bytes beyond what arrived are left as they were. Locks the camera's lock for its one
   * transaction.
   * @param device Handle from OpenSession.
   * @param size The most bytes accepted; 0 is refused with 96.
   * @param destination At least @p size bytes; required.
   * @return 0; 96; 7; 2 lock, or a successful reply without data; 3 no memory; else the transport's
   *         result.
   */
  /* 78 */ virtual int32_t GetVendorData9A19(uint32_t device, uint32_t size,
                                            void* destination) = 0;
  /**
   * Reads a camera setting through the transport's KTReadSetting.
   *
   * @p bufferSize is not passed on: the transport knows each setting's size, so @p buffer must hold
   * it (setting 9, the settings block: see GetSettingsBlock). The built-in transport knows only
   * setting 9.
   * @param device Handle from OpenSession.
   * @param settingId The setting.
   * @param buffer Receives the setting; passed to the transport unchecked.
   * @param bufferSize Not used.
   * @param takeLock 1: look the session up and hold the camera's lock around the call; any other
   *        value: neither (for callers that hold the lock already).
   * @return 0; 7 the transport lacks the function (tested first, even for device 0); 96 no session;
   *         2 lock; else the transport's result, unchanged.
   */
  /* 79 */ virtual int32_t ReadSetting(uint32_t device, uint32_t settingId, void* buffer,
                                      uint32_t bufferSize, int32_t takeLock) = 0;
  /**
   * Writes a camera setting through the transport's KTWriteSetting.
   *
   * @p bufferSize is not passed on (the built-in transport takes the first 652 bytes of setting 9).
   * Locks the camera's lock for the whole call.
   * @param device Handle from OpenSession.
   * @param settingId The setting.
   * @param buffer The setting's bytes; passed unchecked.
   * @param bufferSize Not used.
   * @return 0; 7 the transport lacks the function (tested first, even for device 0); 96 no session;
   *         2 lock; else the transport's result, unchanged.
   */
  /* 80 */ virtual int32_t WriteSetting(uint32_t device, uint32_t settingId, const void* buffer,
                                       uint32_t bufferSize) = 0;
  /**
   * Remote release (shutter) control through the transport's KTReleaseControlEx.
   *
   * The arguments are passed through; their meaning is the transport's. The built-in transport:
   * @p a2 selects: 0 begin and 2 end (no effect), 1 release (capture into storage @p a3, format
   * @p a4; when @p a6 points to @p a5 >= 4 bytes the new handle is stored there), 10 fill the
   * 48-byte release-control parameter block at @p a6 (@p a5 >= 48). Locks the camera's lock for
   * the whole call.
   * @param device Handle from OpenSession.
   * @param a2 Passed through (selector).
   * @param a3 Passed through.
   * @param a4 Passed through.
   * @param a5 Passed through (a length).
   * @param a6 Passed through (a pointer).
   * @return 0; 7 the transport lacks the function (tested first, even for device 0); 96 no session;
   *         2 lock; else the transport's result, unchanged.
   */
  /* 81 */ virtual int32_t ReleaseControlEx(uint32_t device, uintptr_t a2, uintptr_t a3,
                                           uintptr_t a4, uintptr_t a5, uintptr_t a6) = 0;
  /**
   * Fetches the image of the last release through the transport's KTReleaseControlGetReleasedData.
   *
   * Built-in transport: @p a2 a buffer (null asks for the size), @p a3 its capacity, @p a4 a
   * @c uint32_t* that receives the image's size. Locks the camera's lock for the whole call.
   * @param device Handle from OpenSession.
   * @param a2 Passed through (buffer).
   * @param a3 Passed through (capacity).
   * @param a4 Passed through (size out).
   * @return 0; 7 the transport lacks the function (tested first, even for device 0); 96 no session;
   *         2 lock; else the transport's result, unchanged.
   */
  /* 82 */ virtual int32_t ReleaseControlGetReleasedData(uint32_t device, uintptr_t a2,
                                                        uintptr_t a3, uintptr_t a4) = 0;
  /**
   * Fetches one viewfinder (live-view) frame through KTReleaseControlGetViewFinderData.
   *
   * Built-in transport: @p a2 points to <tt>{ void* buffer; uint32_t capacity; uint32_t size;
   * }</tt>; the frame is a JPEG. Locks the camera's lock for the whole call.
   * @param device Handle from OpenSession.
   * @param a2 Passed through.
   * @return 0; 7 the transport lacks the function (tested first, even for device 0); 96 no session;
   *         2 lock; else the transport's result, unchanged.
   */
  /* 83 */ virtual int32_t ReleaseControlGetViewFinderData(uint32_t device, uintptr_t a2) = 0;
  /**
   * Asks the transport for the number of function-map entries (KTGetFunctionMapNum).
   *
   * @param device Handle from OpenSession.
   * @param count Receives the count; passed unchecked.
   * @param takeLock 1: look the session up and hold the camera's lock; other values: neither.
   * @return 0; 7 the transport lacks the function (tested first, even for device 0); 96 no session;
   *         2 lock; else the transport's result, unchanged.
   */
  /* 84 */ virtual int32_t GetFunctionMapNum(uint32_t device, uint32_t* count,
                                            int32_t takeLock) = 0;
  /**
   * Uploads a host file through the transport's KTPutFile.
   *
   * Built-in transport: @p a2 a NUL-terminated host path, @p a3 the parent folder's handle (0
   * root). Locks the camera's lock for the whole call.
   * @param device Handle from OpenSession.
   * @param a2 Passed through (path).
   * @param a3 Passed through (parent).
   * @return 0; 7 the transport lacks the function (tested first, even for device 0); 96 no session;
   *         2 lock; else the transport's result, unchanged.
   */
  /* 85 */ virtual int32_t PutFile(uint32_t device, uintptr_t a2, uintptr_t a3) = 0;
  /**
   * Uploads a host file through the transport's KTPutFileEx.
   *
   * Built-in transport: @p a2 host path, @p a3 storage ID (0 the camera's), @p a4 parent handle (0
   * root),
   * @p a5 a @c uint32_t* for the new handle (may be 0). Locks the camera's lock for the whole call.
   * @param device Handle from OpenSession.
   * @param a2 Passed through (path).
   * @param a3 Passed through (storage).
   * @param a4 Passed through (parent).
   * @param a5 Passed through (handle out).
   * @return 0; 7 the transport lacks the function (tested first, even for device 0); 96 no session;
   *         2 lock; else the transport's result, unchanged.
   */
  /* 86 */ virtual int32_t PutFileEx(uint32_t device, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                    uintptr_t a5) = 0;
  /**
   * Creates a folder through the transport's KTCreateDir.
   *
   * Built-in transport: @p a2 a NUL-terminated folder name, made in the storage's root. Locks the
   * camera's lock for the whole call.
   * @param device Handle from OpenSession.
   * @param a2 Passed through (name).
   * @return 0; 7 the transport lacks the function (tested first, even for device 0); 96 no session;
   *         2 lock; else the transport's result, unchanged.
   */
  /* 87 */ virtual int32_t CreateDir(uint32_t device, uintptr_t a2) = 0;
  /**
   * Forwards both values to the camera-data library's QXEnumCamModelName; no session involved.
   *
   * @param first Passed through; must not be 0.
   * @param second Passed through.
   * @return The camera-data library's result; 7 when it is not loaded; 96 when @p first is 0.
   */
  /* 88 */ virtual int32_t EnumCamModelName(uintptr_t first, uintptr_t second) = 0;
  /**
   * Reads the descriptor that the camera-data library holds for a camera model; no camera involved.
   *
   * Callbacks as in GetDevicePropDesc. No lock.
   * @param modelName The model, NUL-terminated: a camera's model string (property 0xD032), or the
   *        name it was listed under.
   * @param code Property code.
   * @param callbacks Required, with @c onBegin, @c onEnd and @c onItem.
   * @param dependencyValues A 0-terminated list of the values the descriptor depends on, or null.
   * @return 0; 7 the camera-data library is not loaded; 96 a missing callback; 10 the library does
   *         not know the property (no callback); 3 no memory; or the code a callback stored.
   */
  /* 89 */ virtual int32_t GetModelPropDesc(const char* modelName, uint32_t code,
                                           CallerCallbacks* callbacks,
                                           const uint32_t* dependencyValues) = 0;
  /**
   * Asks the camera-data library for a value for a camera model; no camera, no lock.
   *
   * @param modelName The model, NUL-terminated.
   * @param code Property code.
   * @param buffer Receives the value in native form; null asks for the size only.
   * @param dependencyValues A 0-terminated list of dependency values, or null.
   * @param size Receives the value's size in bytes (may be null). The library writes exactly that
   *        many bytes, so ask for the size first.
   * @return The camera-data library's result (0 it knows the value); 7 when it is not loaded.
   */
  /* 90 */ virtual int32_t GetModelPropValue(const char* modelName, uint32_t code, void* buffer,
                                            const uint32_t* dependencyValues,
                                            uint32_t* size) = 0;
  /**
   * Gives the sizes of a PTP data type as datasets carry it.
   *
   * @param dataType Type code (low 16 bits): 0x0001 to 0x000A integers, 0x4001 to 0x400A arrays,
   *        0xFFFF string.
   * @param prefixSize Receives the count-prefix size (0 scalar, 4 array, 1 string); may be null.
   * @param elementSize Receives one element's size (1 for strings, which are converted); may be
   *        null.
   * @return 0, or 96 for an unknown type.
   */
  /* 91 */ virtual int32_t GetDataTypeSizes(uint32_t dataType, uint32_t* prefixSize,
                                           uint32_t* elementSize) = 0;
  /**
   * Finds the n-th ItemRecord with a tag in a buffer of records laid end to end (as an application
   * collects them from @c onItem). No session, no lock.
   *
   * @param tag The tag looked for.
   * @param records The collected records.
   * @param length Bytes at @p records.
   * @param n 0 for the first record with @p tag, 1 for the second, ...
   * @param found Receives the record's address. Only its 12-byte header is known to lie within
   * @p length: check its values against the end of the buffer.
   * @return 0, or 96 when there is no such record.
   */
  /* 92 */ virtual int32_t FindItemRecord(uint32_t tag, const void* records, uint32_t length,
                                         uint32_t n, const void** found) = 0;
  /**
   * Copies the camera's settings block (setting 9), read once per session and kept.
   *
   * The block is 816 bytes when the capability word's low 16 bits are below 0x600, else 656 + 4 x
   * the function-map count; bytes 652 onwards are the function map (u16 count, then u32 entries).
   * Locks the camera's lock only when the block has to be read from the transport.
   * @param device Handle from OpenSession.
   * @param buffer Receives the block; null asks for its size.
   * @param size In: bytes available (0 refused with 96). Out: bytes copied, or the block's size
   *        when
   * @p buffer is null. Required.
   * @return 0; 96 a missing size, a size of 0 or no session; 3; 2 lock; else the transport's
   *         result.
   */
  /* 93 */ virtual int32_t GetSettingsBlock(uint32_t device, void* buffer, uint32_t* size) = 0;
  /**
   * Reads one function-map entry from the session's settings block, adjusted by the camera-data
   * library's model attributes. No camera traffic, no lock.
   *
   * @param device Handle from OpenSession.
   * @param index The entry (low 16 bits).
   * @param present Receives 1 when the entry is present (its bit 31 set), else 0; required.
   * @param value Receives the entry's 31-bit value when present, else left as it was; required.
   * @return 0; 96 a missing pointer, no session, the block not read yet (GetSettingsBlock reads it)
   *         or an index beyond the map.
   */
  /* 94 */ virtual int32_t GetFunctionMapEntry(uint32_t device, uint32_t index,
                                              uint16_t* present, uint32_t* value) = 0;

 protected:
  /// Not part of the table: the object is never deleted through the interface.
  ~CPTPClass() = default;
};

}  // namespace ptpclass

extern "C" {
/**
 * Returns the library's single camera-control object: never null, the same on every call, usable
 * even when a companion failed to load (its operations then return 7 or 3).
 * @return The camera-control object.
 */
PTPCLASS_EXPORT ptpclass::CPTPClass* pGet_qxCPTPClass();
/// Does nothing: the object lives until the library is unloaded, which closes open sessions.
PTPCLASS_EXPORT void Free_qxCPTPClass();
}
