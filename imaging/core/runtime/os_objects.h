// Base of the platform layer's kernel-object handles (private to the platform layer).
#pragma once

struct OS_object {
    OS_object() = default;
    OS_object(const OS_object&) = delete;
    OS_object& operator=(const OS_object&) = delete;
    virtual ~OS_object() = default;
};

// Makes a new object known to OS_handle_close and the handle checks.
// False when it could not be registered (the caller then deletes it).
bool OS_object_register(OS_object* object);
