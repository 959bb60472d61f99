// Texts of the "contacts" namespace.
export default {
  title: "Contacts",
  pageDetail: "Manage, filter, and prepare contacts for WhatsApp campaigns.",
  empty: "No contacts yet",
  emptyDetail: "Add a contact or import a file to start building your list.",
};
