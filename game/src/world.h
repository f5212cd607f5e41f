#pragma once
#include "records.h"
#include "triggers.h"
