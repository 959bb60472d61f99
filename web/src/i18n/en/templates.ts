// Texts of the "templates" namespace.
export default {
  title: "Templates",
  variables: "Variables are resolved per contact and unknown values block sending.",
  empty: "No templates yet",
  emptyDetail: "Create a template or sync approved templates from Meta.",
  "status.reviewed": "Reviewed",
};
