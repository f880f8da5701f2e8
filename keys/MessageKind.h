#pragma once

// What a message box tells the customer; it chooses the box's picture.
enum class MessageKind { Information, Warning, Error };
