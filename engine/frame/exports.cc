// Shared-library entry.
