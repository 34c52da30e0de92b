#pragma once
// The run-time machine core in one include.
#include "runtime/I2LDataBlock.h"
#include "runtime/I2LLoader.h"
#include "runtime/Interpreter.h"
#include "isa/Opcodes.h"
#include "runtime/RunSupport.h"
#include "runtime/RuntimeHooks.h"
