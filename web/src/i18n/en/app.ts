// Texts of the "app" namespace.
export default {
  name: "Parlivo",
};
