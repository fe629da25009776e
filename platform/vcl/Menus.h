#pragma once
// The main menu of a form and its items. An item's caption "-" makes a
// separator; a checked item shows a check mark that only code changes (a click
// runs OnClick and leaves the mark alone, as VCL without AutoCheck). Items are
// owned by their owner component, as every component. GUI thread only.
#include <QPointer>
#include <vector>

#include "platform/vcl/Controls.h"

class QAction;
class QMenu;
class QMenuBar;
class TForm;
class TMainMenu;

class TMenuItem : public TComponent {
public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;
  AnsiString ClassName() const override { return "TMenuItem"; }

  AnsiString Caption() const { return mCaption; }
  void SetCaption(const AnsiString& caption);
  bool Checked() const { return mChecked; }
  void SetChecked(bool checked);
  bool Enabled() const;
  void SetEnabled(bool enabled);
  bool Visible() const;
  void SetVisible(bool visible);

  // Sub-items, in order.
  void Add(TMenuItem* item);
  int Count() const { return static_cast<int>(mItems.size()); }
  TMenuItem* Items(int index) const { return mItems.at(static_cast<size_t>(index)); }
  TMenuItem* Parent() const { return mParent; }

  // Runs OnClick, as a choice of the item does.
  void Click();
  TNotifyEvent OnClick;

  // The Qt action shown for the item.
  QAction* Action() const;

private:
  friend class TMainMenu;
  void triggered();
  QMenu* SubMenu();

  QPointer<QAction> mAction;
  QPointer<QMenu> mMenu;
  TMenuItem* mParent = nullptr;
  TMainMenu* mMainMenu = nullptr;
  std::vector<TMenuItem*> mItems;
  AnsiString mCaption;
  bool mChecked = false;
};

// The menu bar of its owner form; its top-level items are the menus.
class TMainMenu : public TComponent {
public:
  // owner: the form whose window shows the menu.
  explicit TMainMenu(TForm* owner);
  ~TMainMenu() override;
  AnsiString ClassName() const override { return "TMainMenu"; }

  void Add(TMenuItem* item);
  int Count() const { return static_cast<int>(mItems.size()); }
  TMenuItem* Items(int index) const { return mItems.at(static_cast<size_t>(index)); }
  void Remove(TMenuItem* item);

  QMenuBar* MenuBar() const;

private:
  friend class TMenuItem;
  TForm* mForm;
  QPointer<QMenuBar> mMenuBar;
  std::vector<TMenuItem*> mItems;
};

// A new item with caption and handler appended to parent and owned by owner
// ("-" makes a separator).
TMenuItem* NewItemJX(TComponent* owner, TMenuItem* parent, const AnsiString& caption,
                     TNotifyEvent onClick = nullptr);
// A new menu with caption appended to bar and owned by owner.
TMenuItem* NewMenuJX(TComponent* owner, TMainMenu* bar, const AnsiString& caption);
