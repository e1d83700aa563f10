// Lets the peer notice that its host has gone: a child whose parent ends is handed to another
// parent, so a changed parent id means the host is no longer there to answer.
#pragma once

namespace stress {

int ParentProcessId();

}  // namespace stress
