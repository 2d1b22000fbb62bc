#pragma once
// Status numbers of the stack layer. The values are the ones the SIP engine compares against, so
// they never change.

namespace stack {

// Every result is a status the caller must look at.
enum class [[nodiscard]] Status : int{
    Success = 0,
    Unknown = 70001, // unusable account or destination
    Pending = 70002,
    InvalidArgument = 70004,
    NotFound = 70006,
    NoMemory = 70007,
    TimedOut = 70009,
    TooMany = 70010, // no free slot (accounts, calls)
    Busy = 70011,
    NotSupported = 70012,
    InvalidOperation = 70013, // account not valid
    Cancelled = 70014,
    Exists = 70015,
    InvalidRequestUri = 171042,
};

inline bool ok(Status s) { return s == Status::Success; }
inline int code(Status s) { return static_cast<int>(s); }

} // namespace stack
