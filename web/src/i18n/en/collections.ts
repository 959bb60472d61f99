// Texts of the "collections" namespace.
export default {
  subtitle: "Organize contacts into reusable campaign audiences.",
  empty: "No tags yet",
  emptyDetail: "Create a tag to group contacts for campaigns.",
};
