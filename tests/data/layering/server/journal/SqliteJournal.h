// A header the journal keeps to itself (not under its include/ folder).
#pragma once
