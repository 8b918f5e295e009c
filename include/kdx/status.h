/* Status codes returned by the engine's exports. 0 is success; the named codes are below. A call
 * can also return unnamed numbers (internal codes such as 345, 501 to 504, 887, 888, 1001 to
 * 1006, 1014, or a platform error passed through by the lock calls); KdxReturnCode shows those as
 * "KST_OTHER_ERROR (n)". */
#ifndef KDX_STATUS_H
#define KDX_STATUS_H

enum {
  KST_OK = 0,
  KST_NOT_FOUND = 1,
  KST_UPDATE_VIOLATION = 2,
  KST_ACCESS_DENIED = 3,
  KST_BAD_DATASET_NUMBER = 4,
  KST_BAD_FORMAT = 5,
  KST_INVALID_KEY = 6,
  KST_BAD_PARAMETER_VALUE = 7,
  KST_BAD_FILE = 8,
  KST_ALREADY_EXISTS = 9,
  KST_NO_ROOM = 10,
  KST_DISK_FULL = 11,
  KST_OUT_OF_MEMORY = 12,
  KST_DOS_ERROR = 13,
  KST_DISK_ERROR = 14,
  KST_DATA_VALIDITY_CHECK = 15,
  KST_INVALID_SECONDARY_KEY = 16,
  KST_SEQUENCE_ERROR = 17,
  KST_OUT_OF_FILE_HANDLES = 18,
  KST_BUSY = 19,
  KST_INTERUPTED = 22,
  /* The same status under its correct spelling; KdxReturnCode names it KST_INTERUPTED. */
  KST_INTERRUPTED = KST_INTERUPTED
};

#endif /* KDX_STATUS_H */
