// Everything libk7 offers, in one include.
#pragma once

#include "Bus.h"
#include "Device.h"
#include "Error.h"
#include "Event.h"
#include "Vocabulary.h"
