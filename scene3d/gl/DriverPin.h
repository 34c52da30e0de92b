#pragma once

namespace atov::scene3d {

// Under the leak checker: keeps the GL drivers loaded so far in memory until
// the process ends. A driver keeps a few blocks of its own for good; once it
// is unloaded the checker can no longer name it and its suppression cannot
// match. Does nothing in other builds. Call it with a context current.
void PinGLDrivers();

} // namespace atov::scene3d
