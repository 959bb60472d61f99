// Texts of the "imports" namespace.
export default {
  title: "联系人导入",
  subtitle: "暂存文件或粘贴的文本，映射列、审核重复项，然后在本地队列中导入。",
  open: "打开导入工作区",
  close: "关闭导入工作区",
};
