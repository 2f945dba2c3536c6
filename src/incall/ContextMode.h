#pragma once

// Which content the context panel shows while no contact is chosen (the mode control's segments).
enum class ContextMode { feedback = 0, contacts = 1 };
