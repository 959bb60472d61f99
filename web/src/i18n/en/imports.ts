// Texts of the "imports" namespace.
export default {
  title: "Contact import",
  subtitle: "Stage a file or pasted text, map its columns, review duplicates, then import on the local queue.",
  open: "Open import workspace",
  close: "Close import workspace",
};
